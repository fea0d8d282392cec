/*
 * Answers questions about the web views that `surfaces_` knows: the list of them, and the position
 * or size of one. The geometry commands go through with_webview, which settles on a label first
 * and looks the view up inside the task given to answer_on_ui, so an unknown label becomes an
 * ordinary error answer. The list needs no label and goes to answer_on_ui directly.
 */
#include "services/webview/webview_service.hpp"

namespace bw::services::webview {

std::span<const bridge::Command> WebviewService::commands() const {
  using bridge::command;
  constexpr auto kUi = bridge::Runs::OnUiThread;
  // Static, because the returned span points into the table and must stay valid after this
  // function returns.
  static constexpr bridge::Command kCommands[] = {
      command<&WebviewService::get_all_webviews>("get_all_webviews", kUi),
      command<&WebviewService::webview_position>("webview_position", kUi),
      command<&WebviewService::webview_size>("webview_size", kUi),
      command<&WebviewService::internal_toggle_devtools>("internal_toggle_devtools", kUi),
  };
  return kCommands;
}

// The label is resolved to an owned string before the task is made, so the task keeps no reference
// to `args`. `body` runs only with a view that was found and need not check for null.
template <typename Body>
void WebviewService::with_webview(const bridge::Args& args, bridge::Resolver resolver, Body body) {
  auto label = args.optional<std::string>("label");
  if (!label) return resolver.reject(label.error().message);
  std::string target = label->value_or(args.call().webview->label());
  surfaces::answer_on_ui(std::move(resolver), [this, target = std::move(target), body]() -> Result<Json> {
    platform::WebView* view = surfaces_.webview(target);
    if (!view) return fail("webview not found");
    return body(*view);
  });
}

void WebviewService::get_all_webviews(const bridge::Args&, bridge::Resolver resolver) {
  surfaces::answer_on_ui(std::move(resolver), [this]() -> Result<Json> {
    Json out = Json::array();
    for (const surfaces::Surfaces::WebviewEntry& e : surfaces_.webviews()) {
      out.push_back(Json{{"label", e.label}, {"windowLabel", e.window_label}});
    }
    return out;
  });
}

void WebviewService::webview_position(const bridge::Args& args, bridge::Resolver resolver) {
  with_webview(args, std::move(resolver), [](platform::WebView& view) -> Json {
    auto p = view.position();
    return Json{{"x", p.x}, {"y", p.y}};
  });
}

void WebviewService::webview_size(const bridge::Args& args, bridge::Resolver resolver) {
  with_webview(args, std::move(resolver), [](platform::WebView& view) -> Json {
    auto s = view.size();
    return Json{{"width", s.width}, {"height", s.height}};
  });
}

// An empty success rather than an error, so a page that calls it sees no failure.
Result<> WebviewService::internal_toggle_devtools(const bridge::Args&) { return {}; }

}  // namespace bw::services::webview
