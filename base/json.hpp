#pragma once
// The JSON library of the whole tree. nlohmann::json keeps object members in a
// std::map, so members are in ascending byte order and a repeated name keeps the
// last value, which is exactly what pages and store files expect.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.hpp"

namespace bw {

using Json = nlohmann::json;

// Compact JSON text, exactly as the library writes it. Invalid UTF-8 in strings
// is an error (the library's exception), not a crash.
[[nodiscard]] std::string to_json_text(const Json& value);

// Reads valid JSON text nested no deeper than `max_depth` arrays and objects to
// the same value the library's reader gives, several times faster on long
// strings. nullopt for anything else (an error, deeper nesting, a byte order
// mark, a number the library would have to widen or refuse): read that with the
// library, whose error texts are the ones reported.
[[nodiscard]] std::optional<Json> read_json_quickly(std::string_view text, std::size_t max_depth);

// Appends `text` to `out` as a JSON string, escaped as the library escapes it
// (the short escapes, other control characters as lower-case \u00xx, everything
// else as it is), copying runs of plain bytes at a time. At ill-formed UTF-8 it
// stops and answers the offset of the sequence that is not well formed; `out`
// then ends in a partial string.
[[nodiscard]] std::optional<std::size_t> write_json_string(std::string& out, std::string_view text);

// A reader message without the library's "[json.exception...] " prefix.
[[nodiscard]] std::string json_message(const std::exception& e);

// The reader's type message: "invalid type: <found>, expected <wanted>", where
// <found> is "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence" or "map".
[[nodiscard]] std::string json_type_message(const Json& found, std::string_view expected);

template <typename T>
concept JsonInteger = std::integral<T> && !std::same_as<T, bool>;

// "u8", "i32" and so on: the name the reader gives an integer type.
template <JsonInteger T>
[[nodiscard]] std::string integer_type_name() {
  return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
}

// A JSON integer that fits T, however the library stored it (it keeps the
// numbers it reads unsigned when they are not negative); nullopt for any other
// value, a floating point one included. The library's own conversion checks no
// range (4294967296 would read as 0 and 1.5 as 1), so every integer a page sends
// is read through here.
template <JsonInteger T>
[[nodiscard]] std::optional<T> json_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (!std::in_range<T>(n)) return std::nullopt;
    return static_cast<T>(n);
  }
  return std::nullopt;
}

// The same with the reader's refusal: "invalid value: integer `N`, expected u32"
// for an integer out of range, the type message for anything else.
template <JsonInteger T>
[[nodiscard]] Result<T> decode_json_integer(const Json& value) {
  if (auto n = json_integer<T>(value)) return *n;
  if (value.is_number_integer()) {
    return fail("invalid value: integer `" + value.dump() + "`, expected " + integer_type_name<T>());
  }
  return fail(json_type_message(value, integer_type_name<T>()));
}

// A JavaScript string literal (double-quoted JSON string) of `text`.
[[nodiscard]] std::string js_string_literal(std::string_view text);

}  // namespace bw
