/*
 * Checks `z85_encode` and `z85_decode`, which turn each 4 bytes into 5 characters and back,
 * against vectors from a JSON file and against hand-picked edge cases. Both return an optional,
 * and nullopt stands for refused input.
 */
#include "base/z85.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/json.hpp"

namespace bw {
namespace {

// Takes two digits per byte. The `i + 1` bound ignores an odd last digit and also copes with an
// empty string.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

TEST(Z85, EncodesAndDecodesThePublishedVectors) {
  std::ifstream file(BW_TESTDATA_DIR "/z85.json");
  ASSERT_TRUE(file) << "cannot open z85.json";
  const Json vectors = Json::parse(file);
  ASSERT_FALSE(vectors.empty());
  for (const Json& v : vectors) {
    const auto bytes = from_hex(v.at("hex").get<std::string>());
    const auto text = v.at("z85").get<std::string>();
    EXPECT_EQ(z85_encode(bytes), text);
    EXPECT_EQ(z85_decode(text), bytes);
  }
}

TEST(Z85, RoundTripsEveryByteValueAndTheExtremeWords) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  // These two words are the largest and smallest a group can hold. The input is 256 + 4 + 4 = 264
  // bytes, so the text has 264 / 4 * 5 = 330 characters, the last ten of which belong to these
  // words.
  for (int i = 0; i < 4; ++i) bytes.push_back(0xFF);
  for (int i = 0; i < 4; ++i) bytes.push_back(0x00);
  const auto text = z85_encode(bytes);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), bytes.size() / 4 * 5);
  EXPECT_EQ(text->substr(text->size() - 10), "%nSc000000");
  EXPECT_EQ(z85_decode(*text), bytes);
  EXPECT_EQ(z85_encode({}), "");
  EXPECT_EQ(z85_decode(""), std::vector<std::uint8_t>{});
}

TEST(Z85, RefusesLengthsThatAreNotWholeGroups) {
  const std::uint8_t five[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(z85_encode(five), std::nullopt);
  EXPECT_EQ(z85_encode(std::span(five, 3)), std::nullopt);
  EXPECT_EQ(z85_decode("Hello"), (std::vector<std::uint8_t>{0x86, 0x4F, 0xD2, 0x6F}));
  EXPECT_EQ(z85_decode("HelloWorl"), std::nullopt);
}

TEST(Z85, RefusesCharactersOutsideTheAlphabetAndGroupsAboveOneWord) {
  EXPECT_EQ(z85_decode("Hello Worl"), std::nullopt);
  EXPECT_EQ(z85_decode("Hell\""), std::nullopt);
  // The explicit length keeps the NUL as the fifth character; without it the view would end at
  // four and fail for its length instead.
  EXPECT_EQ(z85_decode(std::string_view("Hell\0", 5)), std::nullopt);
  // "%nSc0" is 2^32 - 1; the next value up and the largest group do not fit.
  EXPECT_EQ(z85_decode("%nSc0"), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(z85_decode("%nSc1"), std::nullopt);
  // `#` is the highest digit, 84, so this group is 85^5 - 1 = 4437053124, above the 4294967295
  // that fits in 32 bits.
  EXPECT_EQ(z85_decode("#####"), std::nullopt);
}

}  // namespace
}  // namespace bw
