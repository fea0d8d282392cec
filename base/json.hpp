#pragma once
// The JSON library of the whole tree. nlohmann::json keeps object members in a
// std::map, so members are in ascending byte order and a repeated name keeps the
// last value, which is exactly what pages and store files expect.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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

// A JavaScript string literal (double-quoted JSON string) of `text`.
[[nodiscard]] std::string js_string_literal(std::string_view text);

}  // namespace bw
