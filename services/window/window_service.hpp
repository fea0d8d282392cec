#pragma once
// The `window` family: queries of a window (title, geometry, state, theme,
// monitors, the pointer), toggling its maximized state, and `destroy`, the way a
// page that guards its window's close lets it close after all (not granted to
// any page, so the router refuses it today).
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
  explicit WindowService(surfaces::Surfaces& surfaces) : surfaces_(surfaces) {}
  std::string_view name() const override { return "window"; }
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

 private:
  // Runs `body(window)` on the UI thread for the window the call names.
  template <typename Body>
  void with_window(const bridge::Args& args, bridge::Resolver resolver, Body body);

  surfaces::Surfaces& surfaces_;
};

}  // namespace bw::services::window
