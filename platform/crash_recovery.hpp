#pragma once
// What the window does when its page's web process ends: reload at once, or
// show the crash page and wait for the user. UI thread only.
#include <chrono>
#include <optional>
#include <string>

namespace bw::platform {

enum class WebProcessEnd {
  Crashed,      // a crash, or the kernel killing the process
  MemoryLimit,  // the web view stopped a page that used too much memory
  ByShell,      // the user chose to reload a page that stopped responding
};

// The one-line reason the crash page gives.
[[nodiscard]] std::string web_process_end_reason(WebProcessEnd end);

// A page must have run this long before a crash reloads it by itself, so a page
// that crashes while it loads is not reloaded in a loop.
inline constexpr std::chrono::seconds kReloadAfterRunning{30};

enum class CrashResponse { ReloadNow, ShowPage };

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // A page (not the crash page) was committed to the main frame.
  void page_started(Clock::time_point now) { started_ = now; }
  // The web process ended: reload at once when the user asked for it or when
  // the page had been running for kReloadAfterRunning, else show the page.
  [[nodiscard]] CrashResponse web_process_ended(WebProcessEnd end, Clock::time_point now);

 private:
  std::optional<Clock::time_point> started_;
};

// A web process that stops answering for this long is reported in the window.
// WebKit notices after about 3 s; the window says so 2 s after that.
inline constexpr std::chrono::seconds kUnresponsiveAfter{5};
inline constexpr std::chrono::seconds kWebKitUnresponsiveNotice{3};

}  // namespace bw::platform
