#pragma once
// The `webview` family: the run's web views, and the position and size of one.
//
// Threads: bodies run on the UI thread as their calls are decoded (see
// answer_on_ui).
#include <span>
#include <string_view>

#include "bridge/service.hpp"
#include "services/surfaces/surfaces.hpp"

namespace bw::services::webview {

class WebviewService final : public bridge::Service {
 public:
  explicit WebviewService(surfaces::Surfaces& surfaces) : surfaces_(surfaces) {}
  std::string_view name() const override { return "webview"; }
  std::span<const bridge::Command> commands() const override;

  // [{label, windowLabel}] for every web view.
  void get_all_webviews(const bridge::Args& args, bridge::Resolver resolver);
  // `label` (optional, the caller's own when absent): {x, y} inside its window,
  // {width, height}; an unknown label fails with "webview not found".
  void webview_position(const bridge::Args& args, bridge::Resolver resolver);
  void webview_size(const bridge::Args& args, bridge::Resolver resolver);
  // The developer tools are not offered: answers null and does nothing.
  Result<> internal_toggle_devtools(const bridge::Args& args);

 private:
  template <typename Body>
  void with_webview(const bridge::Args& args, bridge::Resolver resolver, Body body);

  surfaces::Surfaces& surfaces_;
};

}  // namespace bw::services::webview
