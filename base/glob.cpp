#include "base/glob.hpp"

#include <cstddef>
#include <optional>

#include "base/utf8.hpp"

namespace bw {
namespace {

// One character of a label or pattern: a UTF-8 sequence decoded to its code
// point, so "?" and ranges work on characters rather than bytes. A byte that does
// not start a valid sequence stands for itself, mapped out of the Unicode range
// so that it equals only the same stray byte.
struct Char {
  char32_t code;
  std::size_t length;
};

Char char_at(std::string_view s, std::size_t i) {
  const base::Utf8Sequence seq = base::decode_utf8(s.substr(i));
  if (!seq.valid) return {0x110000u + static_cast<unsigned char>(s[i]), 1};
  return {seq.code, seq.length};
}

// Matches `c` against the bracket expression that starts at pattern[at] == '['.
// Returns the position after the closing ']' and whether `c` is in the class, or
// nullopt when the bracket is never closed (then "[" is an ordinary character).
struct ClassMatch {
  std::size_t end;
  bool matched;
};

std::optional<ClassMatch> match_class(std::string_view pattern, std::size_t at, char32_t c) {
  std::size_t i = at + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  while (i < pattern.size()) {
    // A "]" right after the opening (and its negation) is a member, not the end.
    if (pattern[i] == ']' && !first) return ClassMatch{i + 1, matched != negated};
    first = false;
    const Char lo = char_at(pattern, i);
    i += lo.length;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      const Char hi = char_at(pattern, i + 1);
      i += 1 + hi.length;
      if (lo.code <= c && c <= hi.code) matched = true;
    } else if (lo.code == c) {
      matched = true;
    }
  }
  return std::nullopt;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  // Where to resume after the most recent "*": the pattern just past it, and the
  // text position it currently stands up to. Only the latest star ever needs to
  // grow, which keeps matching linear in practice and never exponential.
  std::optional<std::size_t> star_p;
  std::size_t star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      const Char tc = char_at(text, t);
      if (pc == '?') {
        ++p;
        t += tc.length;
        continue;
      }
      if (pc == '[') {
        if (const auto cls = match_class(pattern, p, tc.code)) {
          if (cls->matched) {
            p = cls->end;
            t += tc.length;
            continue;
          }
        } else if (tc.code == U'[') {
          ++p;
          t += tc.length;
          continue;
        }
      } else {
        const Char ch = char_at(pattern, p);
        if (ch.code == tc.code && ch.length == tc.length) {
          p += ch.length;
          t += tc.length;
          continue;
        }
      }
    }
    if (!star_p) return false;
    p = *star_p;
    star_t += char_at(text, star_t).length;
    t = star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace bw
