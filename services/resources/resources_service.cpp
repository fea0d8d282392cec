#include "services/resources/resources_service.hpp"

#include "bridge/args.hpp"

namespace bw::resources {
namespace {

constexpr bridge::Command kResourcesCommands[] = {
    {"close", &bridge::member<ResourcesService, &ResourcesService::close>},
};

}  // namespace

std::span<const bridge::Command> ResourcesService::commands() const { return kResourcesCommands; }

void ResourcesService::close(bridge::Call call) {
  auto rid = bridge::Args(call).required<ResourceId>("rid");
  if (!rid) return call.resolver.reject(rid.error().message);
  if (auto closed = table_->close(*rid); !closed) return call.resolver.reject(closed.error().message);
  call.resolver.resolve(nullptr);
}

}  // namespace bw::resources
