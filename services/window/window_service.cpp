/*
 * Answers pages' questions about windows, monitors and the cursor, and carries out the few window
 * and dock changes offered to them. Arguments are checked first, while the resolver is still at
 * hand to reject the call. Most commands then go through with_window, which finds the target
 * window on the UI thread and answers with what the given body returns. Plain getters are free
 * functions of one signature, turned into commands by the query template. Badge and progress apply
 * to the application's dock entry, which is opened when the run is ready and cleared at exit.
 */
#include "services/window/window_service.hpp"

#include "services/window/monitors.hpp"

#include <charconv>
#include <stdexcept>

#include "base/embedded.hpp"

#include "platform/dock.hpp"

namespace bw::services::window {
namespace {

using platform::Screen;
using platform::Window;

Json size_json(platform::PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json position_json(platform::PhysicalPosition p) { return Json{{"x", p.x}, {"y", p.y}}; }

// Turns a missing monitor list into an error. An empty list is not an error here: the callers then
// answer null or an empty array.
Result<std::vector<platform::Monitor>> monitors_of(Screen& screen) {
  auto monitors = screen.monitors();
  if (!monitors) return fail("failed to get monitor");
  return monitors;
}

// This and the functions below share the signature that WindowQuery expects, so each can be a
// template argument of query. A new getter needs the same signature and an entry in the command
// table.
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

// Uses the outer rectangle, frame included. With two monitors 1920 pixels wide side by side, a
// window at x 1800 and 400 wide has 120 columns on the first and 280 on the second, so the second
// is answered. A window lying on no monitor gives null.
Result<Json> current_monitor(Window& w, Screen& screen) {
  auto monitors = BW_TRY(monitors_of(screen));
  return monitor_json(monitor_holding(monitors, w.outer_position(), w.outer_size()));
}

}  // namespace

// A build without the embedded script fails at construction, not later when a page would need it.
// The text is copied into page_script_.
WindowService::WindowService(surfaces::Surfaces& surfaces) : surfaces_(surfaces) {
  const embedded::File* file = embedded::find(embedded::service_scripts, "/window/badge.js");
  if (!file) throw std::logic_error("missing embedded script badge.js");
  page_script_ = std::string(file->text());
}

std::span<const bridge::Command> WindowService::commands() const {
  using bridge::command;
  using S = WindowService;
  // Every command runs on the UI thread because Surfaces may be used only there; answer_on_ui then
  // runs the body at once without posting.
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
      command<&S::request_user_attention>("request_user_attention", kUi),
      command<&S::set_badge_count>("set_badge_count", kUi),
      command<&S::set_badge_label>("set_badge_label", kUi),
      command<&S::set_progress_bar>("set_progress_bar", kUi),
  };
  return kCommands;
}

// Without a `label` the window holding the calling web view is meant; a `label` of the wrong type
// rejects the call. The body gets a live window and runs on the UI thread. Both `this` and the
// body may be kept in a posted task, so the body must own what it captures, and the service must
// outlive that task.
template <typename Body>
void WindowService::with_window(const bridge::Args& args, bridge::Resolver resolver, Body body) {
  auto label = args.optional<std::string>("label");
  if (!label) return resolver.reject(label.error().message);
  std::string target = label->value_or(args.call().webview->window_label());
  surfaces::answer_on_ui(std::move(resolver), [this, target = std::move(target), body = std::move(body)]() mutable {
    // Looked up inside the UI task and not before it, since the window may close while a posted
    // task waits.
    Window* window = surfaces_.window(target);
    // The lambda's returns must agree on one type, so the error is built as the body's own result
    // type, Result<Json> or Result<>.
    if (!window) return decltype(body(*window))(fail("window not found"));
    return body(*window);
  });
}

// The getter is fixed at compile time, so each instantiation is a separate method that fits the
// command table without any lookup by name.
template <WindowQuery Query>
void WindowService::query(const bridge::Args& args, bridge::Resolver resolver) {
  with_window(args, std::move(resolver), [this](Window& w) { return Query(w, surfaces_.screen()); });
}

// The answer does not depend on the window, yet the call still passes through with_window: a label
// that names no live window fails here too. The same holds for the other monitor commands and for
// the cursor.
void WindowService::primary_monitor(const bridge::Args& args, bridge::Resolver resolver) {
  with_window(args, std::move(resolver), [this](Window&) -> Result<Json> {
    auto monitors = BW_TRY(monitors_of(surfaces_.screen()));
    // The namespace is spelled out because the bare name would find this member function instead
    // of the one in monitors.hpp.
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

// Both coordinates are read before the resolver is moved into with_window, since a moved-from
// resolver could no longer reject. When both are bad, the error for `x` is the one reported.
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

// Names no target window, so it skips with_window and ignores its arguments.
void WindowService::get_all_windows(const bridge::Args&, bridge::Resolver resolver) {
  surfaces::answer_on_ui(std::move(resolver), [this]() -> Result<Json> { return surfaces_.window_labels(); });
}

void WindowService::internal_toggle_maximize(const bridge::Args& args, bridge::Resolver resolver) {
  with_window(args, std::move(resolver), [](Window& w) -> Result<> {
    // A window that cannot be resized is left as it is, and the call still succeeds.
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

void WindowService::request_user_attention(const bridge::Args& args, bridge::Resolver resolver) {
  auto value = args.optional<std::uint32_t>("value");
  if (!value) return resolver.reject(value.error().message);
  // Absent is allowed and withdraws the request; 1 and 2 both turn it on, since only presence is
  // passed on. 0 or 3 is rejected.
  if (*value && **value != 1 && **value != 2) {
    return resolver.reject(args.invalid("value", "expected 1 (critical) or 2 (informational)").message);
  }
  with_window(args, std::move(resolver), [on = value->has_value()](Window& w) -> Result<> {
    w.request_attention(on);
    return {};
  });
}

void WindowService::set_badge_count(const bridge::Args& args, bridge::Resolver resolver) {
  auto count = args.optional<std::int64_t>("value");
  if (!count) return resolver.reject(count.error().message);
  platform::DockBadge badge;
  // An absent, zero or negative value leaves the default badge, so -3 acts like no value while 5
  // gives a count of 5. The test above zero also proves that the optional holds a value and that
  // the cast to unsigned loses nothing.
  if (count->value_or(0) > 0) badge = {platform::DockBadge::Kind::Count, static_cast<std::uint64_t>(**count)};
  with_window(args, std::move(resolver), [badge](Window&) -> Result<> {
    platform::set_dock_badge(badge);
    return {};
  });
}

void WindowService::set_badge_label(const bridge::Args& args, bridge::Resolver resolver) {
  auto label = args.optional<std::string>("value");
  if (!label) return resolver.reject(label.error().message);
  platform::DockBadge badge;
  if (const std::string text = label->value_or(""); !text.empty()) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Counts as a number only if the whole text is consumed, fits 64 bits and is above zero. "12"
    // becomes the count 12; "12a", "0", "-3" and "+5" become the plain mark, as from_chars takes
    // no plus sign and no minus for an unsigned target. Empty text never gets here and leaves the
    // default badge.
    const bool number = ec == std::errc() && end == text.data() + text.size() && n > 0;
    badge = number ? platform::DockBadge{platform::DockBadge::Kind::Count, n}
                   : platform::DockBadge{platform::DockBadge::Kind::Mark, 0};
  }
  with_window(args, std::move(resolver), [badge](Window&) -> Result<> {
    platform::set_dock_badge(badge);
    return {};
  });
}

// Validates everything before touching the dock, so a rejected call leaves the bar unchanged. `v`
// refers into the arguments, therefore only the computed fraction is captured by the body.
void WindowService::set_progress_bar(const bridge::Args& args, bridge::Resolver resolver) {
  auto value = args.required_value("value");
  if (!value) return resolver.reject(value.error().message);
  const Json& v = **value;
  std::optional<double> fraction;
  if (!v.is_object()) return resolver.reject(args.invalid("value", "expected an object").message);
  const auto status = v.find("status");
  const auto progress = v.find("progress");
  if (status != v.end() && !status->is_null() && !status->is_string()) {
    return resolver.reject(args.invalid("value", "`status` must be a string").message);
  }
  if (progress != v.end() && !progress->is_null()) {
    // JSON keeps signed and unsigned integers as separate kinds, so a non-negative signed value is
    // accepted as well. Fractions such as 50.0 are refused even when whole.
    if (!progress->is_number_unsigned() && !(progress->is_number_integer() && progress->get<std::int64_t>() >= 0)) {
      return resolver.reject(args.invalid("value", "`progress` must be a whole number from 0 to 100").message);
    }
    // Capped as an integer before dividing: 45 gives 0.45, and 150 gives 1.0 instead of an error.
    fraction = static_cast<double>(std::min<std::uint64_t>(progress->get<std::uint64_t>(), 100)) / 100.0;
  }
  // "none" wins over a given progress: {"status": "none", "progress": 40} ends with no fraction.
  // Any other status string has no effect, and a bad `progress` has already been rejected by now,
  // even alongside "none".
  if (status != v.end() && status->is_string() && status->get<std::string>() == "none") fraction.reset();
  with_window(args, std::move(resolver), [fraction](Window&) -> Result<> {
    platform::set_dock_progress(platform::ProgressSource::Pages, fraction);
    return {};
  });
}

// Brackets the badge and progress commands: the dock entry is opened at Ready and cleared at Exit.
// Other kinds of event are ignored.
void WindowService::on_run_event(const bridge::RunEvent& event) {
  if (event.kind == bridge::RunEvent::Kind::Ready) platform::open_dock_entry();
  if (event.kind == bridge::RunEvent::Kind::Exit) platform::clear_dock_entry();
}

}  // namespace bw::services::window
