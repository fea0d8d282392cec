#pragma once
// UTF-8 as the rest of the program reads it: one decoder of a sequence, the
// validity test and the lossy reading built on it, and the decimal numbers that
// requests and headers carry.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw::base {

// The sequence at the front of a text.
struct Utf8Sequence {
  char32_t code = 0;        // the code point, when `valid`
  std::size_t length = 0;   // bytes taken: the whole sequence when valid, else the
                            // longest start of a well-formed one (at least 1)
  std::size_t expected = 0; // the length its first byte announces; 0 when that byte
                            // cannot start a sequence
  bool valid = false;
};

// `text` must not be empty. Overlong forms, surrogates and values above U+10FFFF
// are ill-formed.
[[nodiscard]] Utf8Sequence decode_utf8(std::string_view text);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Appends `c`, a Unicode scalar value, to `out` as UTF-8.
void append_utf8(std::string& out, char32_t c);

// `bytes` read as UTF-8, each ill-formed sequence (the longest start of a
// well-formed one, or one byte) replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// The first `count` characters of `text`, never cut inside one; an ill-formed
// sequence counts as one character. For lines that echo what a page sent.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t count);

// Decimal digits with an optional leading "+", within 32 bits; nothing else.
[[nodiscard]] std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

}  // namespace bw::base
