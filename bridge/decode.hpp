#pragma once
// Reading the members of an argument's object value (options records and the
// like) with the JSON reader's messages. A failure carries only the reason; the
// caller wraps it into the argument refusal with `Args::invalid`.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/args.hpp"

namespace bw::bridge {

// "u32", "i32" and so on: the name the reader gives an integer type.
template <typename T>
std::string integer_type_name() {
  return fmt::format("{}{}", std::is_signed_v<T> ? 'i' : 'u', sizeof(T) * 8);
}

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
    static_assert(std::is_integral_v<T>);
    const auto out_of_range = [&] {
      return fail(fmt::format("invalid value: integer `{}`, expected {}", value.dump(), integer_type_name<T>()));
    };
    if (value.is_number_unsigned()) {
      auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range();
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      auto n = value.get<std::int64_t>();
      if constexpr (std::is_signed_v<T>) {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return out_of_range();
      } else {
        if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) return out_of_range();
      }
      return static_cast<T>(n);
    }
    return fail(json_type_message(value, integer_type_name<T>()));
  }
}

// "missing field `name`".
[[nodiscard]] inline std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

}  // namespace bw::bridge
