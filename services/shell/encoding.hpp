#pragma once
// How a child's output becomes what the page receives: valid UTF-8 text by
// default, the bytes themselves ("raw"), or text decoded from a WHATWG encoding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace bw::services::shell {

struct EncodingLabel {
  std::string_view label;  // lower case
  std::string_view name;   // the encoding's name, "windows-1252"
};

// Every WHATWG label, sorted by label.
[[nodiscard]] const std::vector<EncodingLabel>& encoding_labels();

// The encoding a label names (ASCII whitespace around it ignored, letters in any
// case), or nullopt.
[[nodiscard]] std::optional<std::string_view> encoding_for_label(std::string_view label);

struct OutputEncoding {
  enum class Kind { Utf8, Raw, Text };
  Kind kind = Kind::Utf8;
  std::string name;  // Text: the encoding's name
};

// The `encoding` option: absent gives Utf8, "raw" gives Raw, a label gives Text;
// anything else fails with "unknown encoding <label>".
[[nodiscard]] Result<OutputEncoding> output_encoding(const std::optional<std::string>& label);

// The bytes as UTF-8 text, or the failure "invalid utf-8 sequence of <n> bytes
// from index <i>" / "incomplete utf-8 byte sequence from index <i>".
[[nodiscard]] Result<std::string> strict_utf8(std::span<const std::uint8_t> bytes);

// Decodes `bytes` from the encoding `name` to UTF-8: a leading byte-order mark of
// that same encoding is dropped, malformed input becomes U+FFFD.
[[nodiscard]] std::string decode_text(std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace bw::services::shell
