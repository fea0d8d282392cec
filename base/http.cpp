/*
 * Looks up headers by name and turns percent-encoded or ill-formed bytes into strings. The
 * functions share no state; percent-decoded bytes may be invalid UTF-8, which utf8_lossy can
 * replace.
 */
#include "base/http.hpp"

#include <algorithm>

namespace bw {

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const Header& h : headers) {
    // The size test comes first because std::equal reads as many bytes from name as h.name holds.
    if (h.name.size() == name.size() &&
        std::equal(h.name.begin(), h.name.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return &h.value;
    }
  }
  return nullptr;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so "%41" gives "A" while "%4" and "%zz" stay as
    // written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) { out.push_back(static_cast<char>(c)); ++i; continue; }
    // C0, C1, F5 to FF and stray continuation bytes match no range, so len stays 0 and they are
    // replaced.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    // Counts the lead byte plus the continuation bytes accepted so far.
    std::size_t j = 1;
    if (len) {
      for (; j < len && i + j < n; ++j) {
        unsigned char cc = p[i + j];
        // Second-byte limits keep out overlongs, surrogates and values above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (j == 1) {
          if (c == 0xE0) lo = 0xA0;
          else if (c == 0xED) hi = 0x9F;
          else if (c == 0xF0) lo = 0x90;
          else if (c == 0xF4) hi = 0x8F;
        }
        if (cc < lo || cc > hi) break;
        cp = (cp << 6) | (cc & 0x3F);
      }
    }
    if (len && j == len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One U+FFFD covers the bytes accepted before the failure, and the offending byte is read
      // afresh: E2 82 41 gives U+FFFD, then "A".
      out.append("\xEF\xBF\xBD");
      i += std::max<std::size_t>(j, 1);
    }
  }
  return out;
}

}  // namespace bw
