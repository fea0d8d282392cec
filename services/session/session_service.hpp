#pragma once
// The `session` family: the desktop session for the web's own interfaces. A
// screen wake lock (`navigator.wakeLock`) keeps the screen saver and the
// session's idle off while a document holds it; `IdleDetector` hears whether
// the user is there and whether the screen is locked. Its page script installs
// both.
//
// Threads: every body runs on the UI thread, where all of its state lives.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bridge/channels.hpp"
#include "bridge/service.hpp"
#include "platform/session.hpp"
#include "platform/timer.hpp"
#include "services/surfaces/surfaces.hpp"

namespace bw::services::session {

// Idle Detection's least threshold: a page cannot learn of shorter absences.
inline constexpr std::chrono::milliseconds kLeastIdleThreshold{60'000};

class SessionService final : public bridge::Service {
 public:
  SessionService(std::string product_name, surfaces::Surfaces& surfaces);
  std::string_view name() const override { return "session"; }
  std::string_view page_script() const override { return page_script_; }
  std::span<const bridge::Command> commands() const override;

  // `handle`: the page's name for its lock. Answers null once the session
  // keeps the screen on, or fails where it cannot.
  void inhibit_idle(const bridge::Args& args, bridge::Resolver resolver);
  // `handle`: lets go of that lock of the calling document.
  Result<> release_idle_inhibit(const bridge::Args& args);
  // Asks the user once per origin, through the shell's prompt, whether the
  // page may know when they are away: "granted" or "denied".
  void request_idle_permission(const bridge::Args& args, bridge::Resolver resolver);
  // `threshold` (ms, at least 60000), `handle` and a channel `events`: for an
  // origin the user allowed (request_idle_permission), sends
  // {"user": "active"|"idle", "screen": "locked"|"unlocked"} at once and at
  // every change. Fails with "denied" when the user said no, and with
  // "unavailable" where the session tells neither the idle time nor the lock.
  void watch_idle(const bridge::Args& args, bridge::Resolver resolver);
  // `handle`: stops that watch of the calling document.
  Result<> unwatch_idle(const bridge::Args& args);

  // Every lock is let go and every watch stops when the program ends.
  void on_run_event(const bridge::RunEvent& event) override;

 private:
  struct Lock {
    std::shared_ptr<bridge::WebviewHandle> page;
    std::unique_ptr<platform::ScreenInhibit> inhibit;  // null while asked for
  };
  struct Watch {
    std::shared_ptr<bridge::WebviewHandle> page;
    std::shared_ptr<bridge::Channel> events;
    std::chrono::milliseconds threshold;
    std::string last;  // the state last sent
  };

  // UI thread: `done` hears the calling page's answer about idle detection.
  void ask_idle_permission(const bridge::Call& call, platform::Unanswered unanswered,
                           std::function<void(bool allowed)> done);
  void check_pages();
  void poll_presence();
  void start_timer();

  std::string product_name_;
  surfaces::Surfaces& surfaces_;
  std::string page_script_;
  std::map<std::string, Lock> locks_;    // by document and handle
  std::map<std::string, Watch> watches_;  // by document and handle
  std::unique_ptr<platform::UiTimer> timer_;
  bool ended_ = false;
};

}  // namespace bw::services::session
