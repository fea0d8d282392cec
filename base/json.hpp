#pragma once
// The JSON library of the whole tree. nlohmann::json keeps object members in a
// std::map, so members are in ascending byte order and a repeated name keeps the
// last value, which is exactly what pages and store files expect.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace bw {

using Json = nlohmann::json;

// Compact JSON text. Invalid UTF-8 in strings is an error, not a crash.
[[nodiscard]] std::string to_json_text(const Json& value);

// A reader message without the library's "[json.exception...] " prefix.
[[nodiscard]] std::string json_message(const std::exception& e);

// A JavaScript string literal (double-quoted JSON string) of `text`.
[[nodiscard]] std::string js_string_literal(std::string_view text);

}  // namespace bw
