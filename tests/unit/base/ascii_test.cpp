#include "base/ascii.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(Ascii, FoldsOnlyAsciiLettersAndReadsNoOtherByteAsALetterOrDigit) {
  EXPECT_TRUE(ascii_iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(ascii_iequals("I", "\xC4\xB1"));  // dotless i: never the fold of I
  EXPECT_FALSE(ascii_iequals("a", "ab"));
  EXPECT_EQ(ascii_lowercase("UTF-8 \xC3\x89T\xC3\x89"), "utf-8 \xC3\x89t\xC3\x89");
  EXPECT_EQ(ascii_upper('z'), 'Z');
  EXPECT_EQ(ascii_upper('{'), '{');
  for (char c : {'\xC3', '\x80', '\xFF', '@', '[', '`', '{', '/', ':'}) {
    EXPECT_FALSE(is_ascii_alnum(static_cast<unsigned char>(c))) << int(c);
    EXPECT_FALSE(is_ascii_alnum(c)) << int(c);  // a negative char widens far above ASCII
    EXPECT_EQ(hex_digit_value(c), -1) << int(c);
  }
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('f'), 15);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), -1);
  EXPECT_EQ(hex_digit_value(U'\uFF10'), -1);  // a full-width digit
}

}  // namespace
}  // namespace bw
