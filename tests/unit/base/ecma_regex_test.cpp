#include "base/ecma_regex.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

struct MatchCase {
  std::string_view pattern;
  std::string_view text;
  bool matches;
};

// Where PCRE2's own reading of the same text would differ from ECMAScript's.
constexpr MatchCase kMatchCases[] = {
    {"^.$", "\r", false},                 // "." leaves out every line terminator
    {"^.$", "\xE2\x80\xA8", false},       // U+2028 too
    {"^.$", "\xF0\x9F\x98\x80", true},    // one code point, not two units
    {"^\\d$", "\xD9\xA3", false},         // "\d" is ASCII only (U+0663)
    {"^\\w$", "\xC3\xA9", false},         // so is "\w"
    {"^\\s$", "\xEF\xBB\xBF", true},      // U+FEFF is white space
    {"^a$", "a\n", false},                // "$" is the end, not a final newline
    {"^(a)?\\1b$", "b", true},            // a group that took no part matches ""
    {"^\\k<x>(?<x>a)$", "a", true},       // forward references too
    {"^[[a-z]--[aeiou]]$", "b", true},
    {"^[[a-z]--[aeiou]]$", "e", false},
    {"^[\\w&&\\d]$", "7", true},
    {"^[\\w&&\\d]$", "x", false},
    {"^[^]$", "\n", true},
    {"^[]$", "", false},
    {"^\\p{Lu}\\P{Lu}$", "Ab", true},
    {"^\\p{Script=Greek}$", "\xCE\xB1", true},
    {"^\\u{1F600}\\uD83D\\uDE00$", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true},
};

TEST(EcmaRegex, MatchesWithEcmaScriptsMeaning) {
  for (const MatchCase& c : kMatchCases) {
    auto regex = EcmaRegex::compile(c.pattern);
    ASSERT_TRUE(regex) << c.pattern << ": " << regex.error().message;
    auto result = regex->exec(c.text);
    ASSERT_TRUE(result) << c.pattern;
    EXPECT_EQ(result->has_value(), c.matches) << c.pattern << " on " << c.text;
  }
}

// ECMAScript refuses an iteration that matches "" once the minimum is reached.
TEST(EcmaRegex, AnOptionalGroupThatWouldMatchNothingStaysUnset) {
  auto regex = EcmaRegex::compile("^(.*)(.*)?(b*)*$");
  ASSERT_TRUE(regex);
  auto result = regex->exec("ab");
  ASSERT_TRUE(result && *result);
  ASSERT_EQ((*result)->size(), 4u);
  EXPECT_EQ((**result)[1], "ab");
  EXPECT_EQ((**result)[2], std::nullopt);
  EXPECT_EQ((**result)[3], std::nullopt);
}

struct RefusalCase {
  std::string_view pattern;
  std::string_view message;
};

constexpr RefusalCase kRefusals[] = {
    {"(?R)", "invalid regular expression: invalid group"},
    {"\\H", "invalid regular expression: invalid escape"},
    {"\\m", "invalid regular expression: invalid escape"},
    {"a{2,1}", "invalid regular expression: numbers out of order in {} quantifier"},
    {"(?=a)*", "invalid regular expression: nothing to repeat"},
    {"a{", "invalid regular expression: incomplete quantifier"},
    {"]", "invalid regular expression: lone quantifier brackets"},
    {"\\2(a)", "invalid regular expression: invalid escape"},
    {"(?<n>a)(?<n>b)", "invalid regular expression: duplicate group name"},
    {"[a-]", "invalid regular expression: invalid character in character class"},
    {"[a&&&b]", "invalid regular expression: invalid set operation in character class"},
    {"[a--b c]", "invalid regular expression: invalid set operation in character class"},
    {"[\\q{abc}]", "unsupported regular expression: string alternatives (\\q{...}) in a class"},
    {"\\p{Emoji}", "unsupported regular expression: the Unicode property Emoji"},
    {"\\uD800", "unsupported regular expression: a lone surrogate"},
    {"a{70000}", "unsupported regular expression: a repetition count above 65535"},
};

TEST(EcmaRegex, RefusesWhatEcmaScriptRefusesAndWhatPcre2CannotMeanTheSame) {
  for (const RefusalCase& c : kRefusals) {
    auto regex = EcmaRegex::compile(c.pattern);
    ASSERT_FALSE(regex) << c.pattern;
    EXPECT_EQ(regex.error().message, c.message) << c.pattern;
  }
  // Lookbehind PCRE2 cannot bound is refused with PCRE2's reason.
  auto lookbehind = EcmaRegex::compile("(?<=a+)b");
  ASSERT_FALSE(lookbehind);
  EXPECT_TRUE(lookbehind.error().message.starts_with("unsupported regular expression: ")) << lookbehind.error().message;
}

}  // namespace
}  // namespace bw
