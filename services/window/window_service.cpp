#include "services/window/window_service.hpp"

namespace bw::services {

std::span<const bridge::Command> WindowService::commands() const {
  static constexpr bridge::Command kCommands[] = {
      bridge::command<&WindowService::destroy>("destroy", bridge::Runs::OnUiThread),
  };
  return kCommands;
}

Result<> WindowService::destroy(const bridge::Args& args) {
  auto label = args.optional<std::string>("label");
  if (!label) return std::unexpected(label.error());
  return destroy_(label->value_or(args.call().webview->window_label()));
}

}  // namespace bw::services
