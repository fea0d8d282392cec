#include "services/resources/resources_service.hpp"

#include <fmt/format.h>

#include <limits>

namespace bw::resources {
namespace {

constexpr bridge::Command kResourcesCommands[] = {
    {"close", &bridge::member<ResourcesService, &ResourcesService::close>},
};

}  // namespace

Result<ResourceId> rid_argument(const bridge::Args& args) {
  auto value = args.required_value("rid");
  if (!value) return std::unexpected(value.error());
  const Json& v = **value;
  if (!v.is_number_integer()) return std::unexpected(args.invalid("rid", bridge::json_type_message(v, "u32")));
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > std::numeric_limits<ResourceId>::max()
                             : v.get<std::int64_t>() < 0) {
    return std::unexpected(args.invalid("rid", fmt::format("invalid value: integer `{}`, expected u32", v.dump())));
  }
  return static_cast<ResourceId>(v.get<std::uint64_t>());
}

std::span<const bridge::Command> ResourcesService::commands() const { return kResourcesCommands; }

void ResourcesService::close(bridge::Call call) {
  auto rid = rid_argument(bridge::Args(call));
  if (!rid) return call.resolver.reject(rid.error().message);
  if (auto closed = table_->close(*rid); !closed) return call.resolver.reject(closed.error().message);
  call.resolver.resolve(nullptr);
}

}  // namespace bw::resources
