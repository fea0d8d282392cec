#pragma once
// The `window` family: queries of a window (title, geometry, state, theme,
// monitors, the pointer), toggling its maximized state, and `destroy`, the way a
// page that guards its window's close lets it close after all; asking for the
// user's attention, and the program's badge and progress on the dock. The last
// five are granted to no page by the product: they answer where a build grants
// them (the hosted application's badge goes through its own grant).
//
// Threads: bodies run on the UI thread as their calls are decoded (see
// answer_on_ui); `surfaces` is used there only.
#include <span>
#include <string>
#include <string_view>

#include "bridge/service.hpp"
#include "services/surfaces/surfaces.hpp"

namespace bw::services::window {

// What a window query reads: the window, and the screen for monitor questions.
using WindowQuery = Result<Json> (*)(platform::Window& window, platform::Screen& screen);

class WindowService final : public bridge::Service {
 public:
  explicit WindowService(surfaces::Surfaces& surfaces);
  std::string_view name() const override { return "window"; }
  // The Badging API on `navigator`.
  std::string_view page_script() const override { return page_script_; }
  std::span<const bridge::Command> commands() const override;

  // Every window command takes `label` (optional): the window; absent, the
  // caller's own. An unknown label fails with "window not found".
  template <WindowQuery Query>
  void query(const bridge::Args& args, bridge::Resolver resolver);

  void monitor_from_point(const bridge::Args& args, bridge::Resolver resolver);
  void available_monitors(const bridge::Args& args, bridge::Resolver resolver);
  void primary_monitor(const bridge::Args& args, bridge::Resolver resolver);
  void cursor_position(const bridge::Args& args, bridge::Resolver resolver);
  void get_all_windows(const bridge::Args& args, bridge::Resolver resolver);
  // A resizable window is restored when maximized and maximized otherwise; any
  // other window stays as it is.
  void internal_toggle_maximize(const bridge::Args& args, bridge::Resolver resolver);
  void destroy(const bridge::Args& args, bridge::Resolver resolver);
  // `value`: null stops asking, 1 (critical) or 2 (informational) asks until
  // the window is focused.
  void request_user_attention(const bridge::Args& args, bridge::Resolver resolver);
  // `value`: a count above 0 shows it; absent, null or 0 clears the badge.
  void set_badge_count(const bridge::Args& args, bridge::Resolver resolver);
  // `value`: a label; a whole number shows as a count, any other text as a mark (docks
  // show no text); absent, null or empty clears the badge.
  void set_badge_label(const bridge::Args& args, bridge::Resolver resolver);
  // `value`: {`status`, `progress`}: progress 0 to 100 shows, status "none" or
  // no progress hides it.
  void set_progress_bar(const bridge::Args& args, bridge::Resolver resolver);

  // The dock can ask for the state from the start, and forgets the badge and
  // the progress when the program ends.
  void on_run_event(const bridge::RunEvent& event) override;

 private:
  // Runs `body(window)` on the UI thread for the window the call names.
  template <typename Body>
  void with_window(const bridge::Args& args, bridge::Resolver resolver, Body body);

  surfaces::Surfaces& surfaces_;
  std::string page_script_;
};

}  // namespace bw::services::window
