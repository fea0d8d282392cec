#include "services/window/window_service.hpp"

#include "bridge/args.hpp"

namespace bw::services {
namespace {
constexpr bridge::Command kCommands[] = {
    {"destroy", &bridge::member<WindowService, &WindowService::destroy>, bridge::Runs::OnUiThread},
};
}  // namespace

std::span<const bridge::Command> WindowService::commands() const { return kCommands; }

void WindowService::destroy(bridge::Call call) {
  auto label = bridge::Args(call).optional<std::string>("label");
  if (!label) return call.resolver.reject(label.error().message);
  std::string target = label->value_or(call.webview->window_label());
  if (auto r = destroy_(target); !r) return call.resolver.reject(r.error().message);
  call.resolver.resolve(nullptr);
}

}  // namespace bw::services
