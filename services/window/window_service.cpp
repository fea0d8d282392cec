#include "services/window/window_service.hpp"

#include "services/window/monitors.hpp"

namespace bw::services::window {
namespace {

using platform::Screen;
using platform::Window;

Json size_json(platform::PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json position_json(platform::PhysicalPosition p) { return Json{{"x", p.x}, {"y", p.y}}; }

Result<std::vector<platform::Monitor>> monitors_of(Screen& screen) {
  auto monitors = screen.monitors();
  if (!monitors) return fail("failed to get monitor");
  return monitors;
}

Result<Json> title(Window& w, Screen&) { return w.title(); }
Result<Json> scale_factor(Window& w, Screen&) { return w.scale_factor(); }
Result<Json> inner_position(Window& w, Screen&) { return position_json(w.inner_position()); }
Result<Json> outer_position(Window& w, Screen&) { return position_json(w.outer_position()); }
Result<Json> inner_size(Window& w, Screen&) { return size_json(w.inner_size()); }
Result<Json> outer_size(Window& w, Screen&) { return size_json(w.outer_size()); }
Result<Json> is_fullscreen(Window& w, Screen&) { return w.is_fullscreen(); }
Result<Json> is_maximized(Window& w, Screen&) { return w.is_maximized(); }
Result<Json> is_minimized(Window& w, Screen&) { return w.is_minimized(); }
Result<Json> is_focused(Window& w, Screen&) { return w.is_focused(); }
Result<Json> is_decorated(Window& w, Screen&) { return w.is_decorated(); }
Result<Json> is_resizable(Window& w, Screen&) { return w.is_resizable(); }
Result<Json> is_maximizable(Window& w, Screen&) { return w.is_maximizable(); }
Result<Json> is_minimizable(Window& w, Screen&) { return w.is_minimizable(); }
Result<Json> is_closable(Window& w, Screen&) { return w.is_closable(); }
Result<Json> is_visible(Window& w, Screen&) { return w.is_visible(); }
Result<Json> is_enabled(Window& w, Screen&) { return w.is_enabled(); }
Result<Json> is_always_on_top(Window& w, Screen&) { return w.is_always_on_top(); }
Result<Json> theme(Window& w, Screen&) { return w.theme(); }

Result<Json> current_monitor(Window& w, Screen& screen) {
  auto monitors = BW_TRY(monitors_of(screen));
  return monitor_json(monitor_holding(monitors, w.outer_position(), w.outer_size()));
}

}  // namespace

std::span<const bridge::Command> WindowService::commands() const {
  using bridge::command;
  using S = WindowService;
  constexpr auto kUi = bridge::Runs::OnUiThread;
  static constexpr bridge::Command kCommands[] = {
      command<&S::query<&title>>("title", kUi),
      command<&S::query<&scale_factor>>("scale_factor", kUi),
      command<&S::query<&inner_position>>("inner_position", kUi),
      command<&S::query<&outer_position>>("outer_position", kUi),
      command<&S::query<&inner_size>>("inner_size", kUi),
      command<&S::query<&outer_size>>("outer_size", kUi),
      command<&S::query<&is_fullscreen>>("is_fullscreen", kUi),
      command<&S::query<&is_maximized>>("is_maximized", kUi),
      command<&S::query<&is_minimized>>("is_minimized", kUi),
      command<&S::query<&is_focused>>("is_focused", kUi),
      command<&S::query<&is_decorated>>("is_decorated", kUi),
      command<&S::query<&is_resizable>>("is_resizable", kUi),
      command<&S::query<&is_maximizable>>("is_maximizable", kUi),
      command<&S::query<&is_minimizable>>("is_minimizable", kUi),
      command<&S::query<&is_closable>>("is_closable", kUi),
      command<&S::query<&is_visible>>("is_visible", kUi),
      command<&S::query<&is_enabled>>("is_enabled", kUi),
      command<&S::query<&is_always_on_top>>("is_always_on_top", kUi),
      command<&S::query<&theme>>("theme", kUi),
      command<&S::query<&current_monitor>>("current_monitor", kUi),
      command<&S::primary_monitor>("primary_monitor", kUi),
      command<&S::monitor_from_point>("monitor_from_point", kUi),
      command<&S::available_monitors>("available_monitors", kUi),
      command<&S::cursor_position>("cursor_position", kUi),
      command<&S::get_all_windows>("get_all_windows", kUi),
      command<&S::internal_toggle_maximize>("internal_toggle_maximize", kUi),
      command<&S::destroy>("destroy", kUi),
  };
  return kCommands;
}

template <typename Body>
void WindowService::with_window(const bridge::Args& args, bridge::Resolver resolver, Body body) {
  auto label = args.optional<std::string>("label");
  if (!label) return resolver.reject(label.error().message);
  std::string target = label->value_or(args.call().webview->window_label());
  surfaces::answer_on_ui(std::move(resolver), [this, target = std::move(target), body = std::move(body)]() mutable {
    Window* window = surfaces_.window(target);
    if (!window) return decltype(body(*window))(fail("window not found"));
    return body(*window);
  });
}

template <WindowQuery Query>
void WindowService::query(const bridge::Args& args, bridge::Resolver resolver) {
  with_window(args, std::move(resolver), [this](Window& w) { return Query(w, surfaces_.screen()); });
}

void WindowService::primary_monitor(const bridge::Args& args, bridge::Resolver resolver) {
  with_window(args, std::move(resolver), [this](Window&) -> Result<Json> {
    auto monitors = BW_TRY(monitors_of(surfaces_.screen()));
    return monitor_json(window::primary_monitor(monitors));
  });
}

void WindowService::available_monitors(const bridge::Args& args, bridge::Resolver resolver) {
  with_window(args, std::move(resolver), [this](Window&) -> Result<Json> {
    auto monitors = BW_TRY(monitors_of(surfaces_.screen()));
    Json out = Json::array();
    for (const platform::Monitor& m : monitors) out.push_back(monitor_json(m));
    return out;
  });
}

void WindowService::monitor_from_point(const bridge::Args& args, bridge::Resolver resolver) {
  auto x = args.required<double>("x");
  if (!x) return resolver.reject(x.error().message);
  auto y = args.required<double>("y");
  if (!y) return resolver.reject(y.error().message);
  with_window(args, std::move(resolver), [this, x = *x, y = *y](Window&) -> Result<Json> {
    auto monitors = BW_TRY(monitors_of(surfaces_.screen()));
    return monitor_json(monitor_at(monitors, x, y));
  });
}

void WindowService::cursor_position(const bridge::Args& args, bridge::Resolver resolver) {
  with_window(args, std::move(resolver), [this](Window&) -> Result<Json> {
    auto at = surfaces_.screen().cursor_position();
    if (!at) return fail("failed to get cursor position");
    return Json{{"x", at->x}, {"y", at->y}};
  });
}

void WindowService::get_all_windows(const bridge::Args&, bridge::Resolver resolver) {
  surfaces::answer_on_ui(std::move(resolver), [this]() -> Result<Json> { return surfaces_.window_labels(); });
}

void WindowService::internal_toggle_maximize(const bridge::Args& args, bridge::Resolver resolver) {
  with_window(args, std::move(resolver), [](Window& w) -> Result<> {
    if (w.is_resizable()) w.set_maximized(!w.is_maximized());
    return {};
  });
}

void WindowService::destroy(const bridge::Args& args, bridge::Resolver resolver) {
  with_window(args, std::move(resolver), [this](Window& w) -> Result<> {
    // Not inside this task: the call's answer is still on its way to the page.
    platform::post_to_ui([this, label = w.label()] {
      if (Window* window = surfaces_.window(label)) window->destroy();
    });
    return {};
  });
}

}  // namespace bw::services::window
