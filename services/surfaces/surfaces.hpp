#pragma once
// The run's windows and web views as the command families reach them, and the
// way their bodies get onto the UI thread.
//
// Threads: a Surfaces is used on the UI thread only. The families' bodies run
// there as their calls are decoded; `answer_on_ui` may still be called from any
// thread: elsewhere it posts the work to the UI thread and answers the call from
// there, so no worker ever waits for the UI thread and no window is touched
// elsewhere.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/service.hpp"
#include "platform/ui.hpp"
#include "platform/window.hpp"

namespace bw::services::surfaces {

class Surfaces {
 public:
  struct WebviewEntry {
    std::string label;
    std::string window_label;
  };

  virtual ~Surfaces() = default;
  // nullptr when no live window (web view) has that label.
  [[nodiscard]] virtual platform::Window* window(std::string_view label) = 0;
  [[nodiscard]] virtual platform::WebView* webview(std::string_view label) = 0;
  [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;
  [[nodiscard]] virtual std::vector<WebviewEntry> webviews() const = 0;
  [[nodiscard]] virtual platform::Screen& screen() = 0;
};

// Any thread. Runs `body` (returning Result<Json> or Result<>) on the UI thread,
// at once when called there, and answers the call with what it returns.
template <typename Body>
void answer_on_ui(bridge::Resolver resolver, Body body) {
  if (platform::on_ui_thread()) return bridge::detail::answer(resolver, body());
  auto shared = std::make_shared<bridge::Resolver>(std::move(resolver));
  platform::post_to_ui([shared, body = std::move(body)]() mutable {
    bridge::detail::answer(*shared, body());
  });
}

}  // namespace bw::services::surfaces
