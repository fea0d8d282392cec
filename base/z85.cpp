/*
 * Turns bytes into Z85 text and back, a group of 4 bytes or 5 characters at a time. Both
 * directions rest on one alphabet: encoding indexes it by digit, decoding looks characters up in a
 * reverse table built from it at compile time. Bad input gives nullopt, not a partial result, and
 * empty input gives an empty one.
 */
#include "base/z85.hpp"

#include <array>

namespace bw {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

// Digits end at 84, so this value cannot be mistaken for one.
constexpr std::uint8_t kNotADigit = 0xFF;

constexpr std::array<std::uint8_t, 256> make_digit_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotADigit;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    // The cast matters where char is signed: a negative value would index outside the table.
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDigitOf = make_digit_table();

}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string text(bytes.size() / 4 * 5, '\0');
  std::size_t out = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                         (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    // Remainders come out least significant first, so the group is filled from its end: the word
    // 86 gives "00011".
    for (int d = 4; d >= 0; --d) {
      text[out + static_cast<std::size_t>(d)] = kAlphabet[word % 85];
      word /= 85;
    }
    out += 5;
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1, above 2^32 - 1: a group whose value does not
    // fit in a word is not the encoding of any bytes.
    std::uint64_t word = 0;
    for (std::size_t d = 0; d < 5; ++d) {
      const std::uint8_t digit = kDigitOf[static_cast<unsigned char>(text[i + d])];
      if (digit == kNotADigit) return std::nullopt;
      // The sum needs 64 bits: in 32, "#####" (4437053124) would wrap to 142085828 and pass the
      // range test below.
      word = word * 85 + digit;
    }
    if (word > 0xFFFFFFFFu) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(word >> 24));
    bytes.push_back(static_cast<std::uint8_t>(word >> 16));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word));
  }
  return bytes;
}

}  // namespace bw
