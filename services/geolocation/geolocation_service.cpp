/*
 * Checks the arguments of position and permission commands, then answers with a constant text or
 * an empty success. Three handlers settle the call through a Resolver, while the two watch
 * handlers return a Result. The JSON decoders give only a reason, which is turned into a refusal
 * naming the argument through args.invalid. Nothing is kept between calls, so the commands may
 * come in any order.
 */
#include "services/geolocation/geolocation_service.hpp"

#include <fmt/format.h>

#include "bridge/channels.hpp"
#include "bridge/decode.hpp"

namespace bw::services::geolocation {
namespace {

using bridge::Args;
using bridge::decode_as;
using bridge::json_type_message;
using bridge::Resolver;
using bridge::Response;

// The answers are fixed texts: the JSON writer would reorder their keys.
void answer_text(Resolver& resolver, std::string_view json_text) {
  Response r;
  r.kind = Response::Kind::Json;
  // Copies the text, so the response does not depend on the caller's view.
  r.json_text = std::string(json_text);
  resolver.respond(std::move(r));
}

// The `options` argument, absent (or null) allowed unless `required`.
Result<std::optional<PositionOptions>> read_options(const Args& args, bool required) {
  auto value = BW_TRY(required ? args.required_value("options") : args.optional_value("options"));
  if (value == nullptr) return std::optional<PositionOptions>{};
  auto options = position_options_from_json(*value);
  if (!options) return std::unexpected(args.invalid("options", options.error().message));
  return std::optional<PositionOptions>(*options);
}

}  // namespace

Result<PositionOptions> position_options_from_json(const Json& value) {
  if (!value.is_object()) return fail(json_type_message(value, "position options"));
  PositionOptions out;
  bool seen_accuracy = false, seen_timeout = false, seen_age = false;
  // Members in the object's order, so the first wrong one is the one reported.
  for (const auto& [key, member] : value.items()) {
    // Keys other than these three are skipped without an error.
    if (key == "enableHighAccuracy") {
      out.enable_high_accuracy = BW_TRY(decode_as<bool>(member));
      seen_accuracy = true;
    } else if (key == "timeout") {
      out.timeout = BW_TRY(decode_as<std::uint32_t>(member));
      seen_timeout = true;
    } else if (key == "maximumAge") {
      out.maximum_age = BW_TRY(decode_as<std::uint32_t>(member));
      seen_age = true;
    }
  }
  // Reached only once every member present has decoded, so a wrong type is reported before a
  // missing member. Gaps are named in this fixed order: {"timeout":5} is refused for
  // enableHighAccuracy, not maximumAge.
  if (!seen_accuracy) return fail(bridge::missing_field("enableHighAccuracy"));
  if (!seen_timeout) return fail(bridge::missing_field("timeout"));
  if (!seen_age) return fail(bridge::missing_field("maximumAge"));
  return out;
}

Result<std::vector<PermissionKind>> permission_kinds_from_json(const Json& value) {
  if (!value.is_array()) return fail(json_type_message(value, "a sequence"));
  std::vector<PermissionKind> out;
  for (const Json& item : value) {
    if (!item.is_string()) return fail(json_type_message(item, "a permission kind"));
    const auto& text = item.get_ref<const std::string&>();
    // Case matters and duplicates are kept; an empty array gives an empty list.
    if (text == "location") out.push_back(PermissionKind::Location);
    else if (text == "coarseLocation") out.push_back(PermissionKind::CoarseLocation);
    else return fail(fmt::format("unknown variant `{}`, expected `location` or `coarseLocation`", text));
  }
  return out;
}

std::span<const bridge::Command> GeolocationService::commands() const {
  using bridge::command;
  // Static because the returned span points into this array after the call ends.
  static constexpr bridge::Command kCommands[] = {
      command<&GeolocationService::check_permissions>("check_permissions"),
      command<&GeolocationService::request_permissions>("request_permissions"),
      command<&GeolocationService::get_current_position>("get_current_position"),
      command<&GeolocationService::watch_position>("watch_position"),
      command<&GeolocationService::clear_watch>("clear_watch"),
  };
  return kCommands;
}

void GeolocationService::check_permissions(const Args&, Resolver resolver) {
  answer_text(resolver, kPermissionStatusJson);
}

void GeolocationService::request_permissions(const Args& args, Resolver resolver) {
  auto value = args.optional_value("permissions");
  if (!value) return resolver.reject(value.error().message);
  // Two tests: the Result above says whether the lookup worked, and this pointer is null when
  // there is no value to check.
  if (*value) {
    if (auto kinds = permission_kinds_from_json(**value); !kinds) {
      return resolver.reject(args.invalid("permissions", kinds.error().message).message);
    }
  }
  // The decoded kinds serve only as a check: the answer covers both permissions whichever were
  // asked for.
  answer_text(resolver, kPermissionStatusJson);
}

void GeolocationService::get_current_position(const Args& args, Resolver resolver) {
  if (auto options = read_options(args, false); !options) return resolver.reject(options.error().message);
  answer_text(resolver, kZeroPositionJson);
}

Result<> GeolocationService::watch_position(const Args& args) {
  // Options come first, so a bad or absent one is refused before the channel argument is looked
  // at.
  BW_TRY(read_options(args, true));
  auto channel = BW_TRY(bridge::channel_argument(args, "channel", args.call().webview));
  // No position will ever come: letting go of the channel sends its end message.
  channel.reset();
  return {};
}

Result<> GeolocationService::clear_watch(const Args& args) {
  // Only the type is checked. watch_position records no watch, so there is nothing to look up and
  // any 32-bit unsigned id succeeds.
  BW_TRY(args.required<std::uint32_t>("channelId"));
  return {};
}

}  // namespace bw::services::geolocation
