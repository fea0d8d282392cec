#include "services/resources/resources_service.hpp"

namespace bw::resources {

std::span<const bridge::Command> ResourcesService::commands() const {
  static constexpr bridge::Command kCommands[] = {
      bridge::command<&ResourcesService::close>("close"),
  };
  return kCommands;
}

Result<> ResourcesService::close(const bridge::Args& args) {
  auto rid = args.required<ResourceId>("rid");
  if (!rid) return std::unexpected(rid.error());
  return table_->close(*rid);
}

}  // namespace bw::resources
