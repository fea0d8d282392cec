#pragma once
// The `geolocation` service. This build has no location source: every command
// checks its arguments and then answers a fixed value, the same on every call.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/service.hpp"

namespace bw::services::geolocation {

// The options of a position request. A page that gives them gives all three.
struct PositionOptions {
  bool enable_high_accuracy = false;
  std::uint32_t timeout = 0;
  std::uint32_t maximum_age = 0;
};

enum class PermissionKind { Location, CoarseLocation };

// Decoders of the argument values; a failure carries the reason part of the
// argument refusal.
[[nodiscard]] Result<PositionOptions> position_options_from_json(const Json& value);
[[nodiscard]] Result<std::vector<PermissionKind>> permission_kinds_from_json(const Json& value);

// The fixed answers, as JSON text in the key order pages rely on.
inline constexpr std::string_view kPermissionStatusJson = R"({"location":"prompt","coarseLocation":"prompt"})";
inline constexpr std::string_view kZeroPositionJson =
    R"({"timestamp":0,"coords":{"latitude":0.0,"longitude":0.0,"accuracy":0.0,)"
    R"("altitudeAccuracy":null,"altitude":null,"speed":null,"heading":null}})";

// Any thread: holds no state.
class GeolocationService final : public bridge::Service {
 public:
  std::string_view name() const override { return "geolocation"; }
  std::span<const bridge::Command> commands() const override;

  void check_permissions(const bridge::Args& args, bridge::Resolver resolver);
  void request_permissions(const bridge::Args& args, bridge::Resolver resolver);
  void get_current_position(const bridge::Args& args, bridge::Resolver resolver);
  Result<> watch_position(const bridge::Args& args);
  Result<> clear_watch(const bridge::Args& args);
};

}  // namespace bw::services::geolocation
