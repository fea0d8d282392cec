#pragma once
// Reading the members of an argument's object value (options records and the
// like) with the JSON reader's messages. A failure carries only the reason; the
// caller wraps it into the argument refusal with `Args::invalid`.
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/args.hpp"

namespace bw::bridge {

// `value` as a string, a boolean or an integer of type T (range-checked).
template <typename T>
[[nodiscard]] Result<T> decode_as(const Json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return fail(json_type_message(value, "a string"));
    return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return fail(json_type_message(value, "a boolean"));
    return value.get<bool>();
  } else {
    static_assert(JsonInteger<T>);
    return decode_json_integer<T>(value);
  }
}

// "missing field `name`".
[[nodiscard]] inline std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

}  // namespace bw::bridge
