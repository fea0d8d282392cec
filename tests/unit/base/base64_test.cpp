/*
 * Checks base64_encode against known texts covering each padding length, and against bytes that
 * reach the last two characters of the alphabet.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace bw::base {
namespace {

std::string encode(std::string_view text) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
  // RFC 4648, section 10.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encode(in), out) << in;
}

TEST(Base64, UsesBothHighCharactersOfTheAlphabet) {
  // The first three bytes split into the six-bit values 62, 63, 62, 63, giving "+/+/"; the single
  // zero byte left over gives "AA" and two padding signs.
  const std::uint8_t bytes[] = {0xFB, 0xFF, 0xBF, 0x00};
  EXPECT_EQ(base64_encode(bytes), "+/+/AA==");
}

}  // namespace
}  // namespace bw::base
