/*
 * Runs glob_match over a table of patterns and texts, each with the expected answer. The pattern
 * has to cover the whole text, so "main" does not match "mainx".
 */
#include "base/glob.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

struct GlobCase {
  std::string_view pattern;
  std::string_view text;
  bool matches;
};

// "*" may match nothing, while "?" takes exactly one code point. Ranges compare code points too:
// U+00E9 lies between U+00E0 and U+00FF. A "]" straight after "[" or "[!" is a member of the set,
// a "-" at either edge is literal, and a reversed range matches nothing. The row with many stars
// has no "b" to find, which would take a matcher that retries every split very long.
constexpr GlobCase kGlobCases[] = {
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "mai", false},
    {"main", "mainx", false},
    {"main", "xmain", false},
    {"Main", "main", false},
    {"", "", true},
    {"", "main", false},
    {"m*", "m", true},
    {"m*", "main", true},
    {"m*", "am", false},
    {"*", "", true},
    {"*", "anything at all", true},
    {"*n", "main", true},
    {"*a*", "main", true},
    {"m*n", "main", true},
    {"m*n", "mains", false},
    {"*i*i*", "mini", true},
    {"*i*i*", "main", false},
    {"a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {"ma?n", "main", true},
    {"ma?n", "man", false},
    {"ma?n", "maiin", false},
    {"?", "\xc3\xa9", true},   // one character, two bytes
    {"??", "\xc3\xa9", false},
    {"[mn]ain", "main", true},
    {"[mn]ain", "nain", true},
    {"[mn]ain", "Main", false},
    {"[a-z]ain", "main", true},
    {"[a-z]ain", "Main", false},
    {"[!m]ain", "main", false},
    {"[!m]ain", "nain", true},
    {"[^m]ain", "main", false},
    {"[^m]ain", "rain", true},
    {"[]]x", "]x", true},
    {"[!]]x", "]x", false},
    {"[!]]x", "ax", true},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[z-a]", "m", false},
    {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
    {"[ab", "[ab", true},  // an unclosed bracket is an ordinary character
    {"[ab", "a", false},
    {"w*-[0-9]", "window-7", true},
    {"w*-[0-9]", "window-x", false},
};

TEST(Glob, MatchesWholeLabelsCaseSensitively) {
  for (const auto& c : kGlobCases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace bw
