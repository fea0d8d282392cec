/*
 * Steps through byte strings one UTF-8 sequence at a time, and also encodes code points and parses
 * decimal numbers. Validation, lossy reading and prefix cutting all loop on decode_utf8 and
 * advance by the length it reports, so they agree on where an ill-formed sequence ends. Those
 * loops call it only while bytes remain, since it reads the first byte unchecked.
 */
#include "base/utf8.hpp"

#include <charconv>

namespace bw::base {

Utf8Sequence decode_utf8(std::string_view text) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, 1, true};
  Utf8Sequence out;
  // Stays at least 1 even on failure, so the calling loops always move forward.
  out.length = 1;
  // The second byte's range keeps out overlong forms, surrogates and values above
  // U+10FFFF; later bytes are any continuation byte.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    out.expected = 2, out.code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    out.expected = 3, out.code = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    out.expected = 4, out.code = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return out;
  }
  // On a bad or missing byte, length covers just the bytes accepted so far: E2 82 41 gives 2, and
  // 41 is then decoded afresh.
  for (std::size_t k = 1; k < out.expected; ++k) {
    if (k >= text.size()) return out;
    const unsigned char b = byte(k);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return out;
    // For E2 82 AC, code goes 0x2, 0x82, 0x20AC.
    out.code = (out.code << 6) | (b & 0x3F);
    out.length = k + 1;
  }
  out.valid = true;
  return out;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    Utf8Sequence s = decode_utf8(text);
    if (!s.valid) return false;
    text.remove_prefix(s.length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    Utf8Sequence s = decode_utf8(bytes);
    if (s.valid) out.append(bytes.substr(0, s.length));
    else out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(s.length);
  }
  return out;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  // from_chars takes no plus sign itself, so "++5" still fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets ec; trailing text, as in "12x", leaves end short of the input's end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  // length counts only bytes present, so a truncated tail cannot push at past the end.
  for (std::size_t n = 0; n < count && at < text.size(); ++n) at += decode_utf8(text.substr(at)).length;
  return text.substr(0, at);
}

}  // namespace bw::base
