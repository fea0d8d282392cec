#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace bw::base {
namespace {

TEST(Utf8, DecodesWellFormedSequencesAndMeasuresIllFormedOnes) {
  struct Case {
    std::string_view text;
    bool valid;
    char32_t code;          // when valid
    std::size_t length;     // bytes taken
    std::size_t expected;   // the length the first byte announces
  };
  const Case cases[] = {
      {"A", true, U'A', 1, 1},
      {"\xC3\xA9", true, 0xE9, 2, 2},
      {"\xE2\x82\xAC", true, 0x20AC, 3, 3},
      {"\xF0\x9F\x98\x80", true, 0x1F600, 4, 4},
      {"\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4, 4},
      {"\x80", false, 0, 1, 0},              // a continuation byte cannot start
      {"\xC0\xAF", false, 0, 1, 0},          // overlong lead
      {"\xE0\x80\x80", false, 0, 1, 3},      // overlong: the second byte is out of range
      {"\xED\xA0\x80", false, 0, 1, 3},      // a surrogate
      {"\xF4\x90\x80\x80", false, 0, 1, 4},  // above U+10FFFF
      {"\xF5\x80", false, 0, 1, 0},
      {"\xE2\x82", false, 0, 2, 3},          // cut short
      {"\xF0\x9F\x98" "A", false, 0, 3, 4},  // a later byte is no continuation
  };
  for (const Case& c : cases) {
    Utf8Sequence s = decode_utf8(c.text);
    EXPECT_EQ(s.valid, c.valid) << testing::PrintToString(c.text);
    if (c.valid) {
      EXPECT_EQ(s.code, c.code) << testing::PrintToString(c.text);
    }
    EXPECT_EQ(s.length, c.length) << testing::PrintToString(c.text);
    EXPECT_EQ(s.expected, c.expected) << testing::PrintToString(c.text);
  }
}

TEST(Utf8, ValidatesAndReplacesEachIllFormedSequenceOnce) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("a\xE2\x82"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  // A cut-short sequence is one replacement; each byte that cannot start or
  // continue one is another.
  EXPECT_EQ(utf8_lossy("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xC3\xA9\xFF"), "\xC3\xA9\xEF\xBF\xBD");
}

TEST(DecimalU32, ReadsDigitsWithAnOptionalPlusWithin32Bits) {
  EXPECT_EQ(parse_decimal_u32("0"), 0u);
  EXPECT_EQ(parse_decimal_u32("+42"), 42u);
  EXPECT_EQ(parse_decimal_u32("4294967295"), 4294967295u);
  for (std::string_view bad : {"", "+", "4294967296", "-1", "12a", " 1", "++1", "0x10"}) {
    EXPECT_FALSE(parse_decimal_u32(bad)) << bad;
  }
}

}  // namespace
}  // namespace bw::base
