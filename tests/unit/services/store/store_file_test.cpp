/*
 * Pins down the exact text a store is written as, what is accepted when reading it, and the error
 * messages of both directions. Most tests are tables of input and expected text, run through
 * serialize_store, deserialize_store or write_json without touching the disk. The last test uses
 * real paths to check how replace_file and read_file report a missing file, a folder, and a file
 * standing where a folder is needed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "services/store/store_file.hpp"
#include "store_fixture.hpp"
#include "system_errors.hpp"

namespace bw::services::store::testing {
namespace {

namespace fs = std::filesystem;

TEST(StoreFile, WritesTheFileFormat) {
  // Keys are sorted by byte, so "\n" comes before "a" and "B" before "a"; of a repeated key the
  // last value stays, as "a":2,"a":3 gives 3. Empty arrays and objects stay on one line. Control
  // characters below 0x20 are escaped, while 0x7f is written as it is.
  struct Case {
    std::string json;
    std::string text;
  } cases[] = {
      {"{}", "{}"},
      {R"({"a":[1,2]})", "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
      {R"({"e":[],"o":{},"n":[[],{"z":null,"y":[true,false]}]})",
       "{\n  \"e\": [],\n  \"n\": [\n    [],\n    {\n      \"y\": [\n        true,\n        false\n      ],\n"
       "      \"z\": null\n    }\n  ],\n  \"o\": {}\n}"},
      {R"({"s":"q\"\\/\b\f\n\r\t\u0001\u001f\u007f é 😀"})",
       "{\n  \"s\": \"q\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é 😀\"\n}"},
      {R"({"\n":1,"b":{"b":1,"a":2,"B":3},"a":2,"a":3})",
       "{\n  \"\\n\": 1,\n  \"a\": 3,\n  \"b\": {\n    \"B\": 3,\n    \"a\": 2,\n    \"b\": 1\n  }\n}"},
      {R"({"i":[-9223372036854775808,18446744073709551615,0,-1]})",
       "{\n  \"i\": [\n    -9223372036854775808,\n    18446744073709551615,\n    0,\n    -1\n  ]\n}"},
  };
  for (const auto& c : cases) {
    auto data = deserialize_store(c.json);
    ASSERT_TRUE(data) << data.error().message;
    auto text = serialize_store(*data);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, c.text) << c.json;
    // Reading the output back must give an equal value, which also covers the lowest signed and
    // the highest unsigned 64-bit integer.
    EXPECT_EQ(deserialize_store(*text), data) << c.json;
  }
}

TEST(StoreFile, WritesFloatsInTheirShortestRoundTripForm) {
  // The table brackets the switch to exponents: 1e15 is written out and 1e16 is not, 1e-5 is
  // written out and 1e-6 is not. Whole numbers keep ".0", so they read back as floats.
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123.456, "123.456"},
      {-2.5, "-2.5"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1e100, "1e100"},
      {1.2345678901234568e29, "1.2345678901234568e29"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json(Json(c.value), JsonLayout::Compact), c.text) << c.text;

  // A fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 200000; ++i) {
    // Random bits rather than random numbers reach every magnitude, both signs and the subnormals.
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // NaN and infinity have no JSON form. About one pattern in 2048 is skipped, some 98 of the
    // 200000.
    if (!std::isfinite(value)) continue;
    auto text = write_json(Json(value), JsonLayout::Compact);
    ASSERT_TRUE(text);
    double back = Json::parse(*text).get<double>();
    // Compared as bytes, because == would take -0.0 for 0.0.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << *text;
  }
}

TEST(StoreFile, RefusesToWriteWhatIsNotJson) {
  // The index counts bytes from 0 within the offending string, and names the byte that breaks the
  // sequence: in ED A0 80 that is A0 at index 1, since only 80 to 9F may follow ED. A sequence cut
  // short by the end of the string has its own message, and keys are checked like values.
  struct Case {
    Json value;
    std::string error;
  } cases[] = {
      {Json{{"k", "a\xff"}}, "Failed to serialize store. invalid UTF-8 byte at index 1: 0xFF"},
      {Json{{"k", "\xc0\x80"}}, "Failed to serialize store. invalid UTF-8 byte at index 0: 0xC0"},  // overlong
      {Json{{"k", "\xed\xa0\x80"}}, "Failed to serialize store. invalid UTF-8 byte at index 1: 0xA0"},  // surrogate
      {Json{{"k", "\xf4\x90\x80\x80"}}, "Failed to serialize store. invalid UTF-8 byte at index 1: 0x90"},
      {Json{{"k", "\xe2\x82"}}, "Failed to serialize store. incomplete UTF-8 string; last byte: 0x82"},
      {Json{{"\xff", 1}}, "Failed to serialize store. invalid UTF-8 byte at index 0: 0xFF"},
  };
  for (const auto& c : cases) {
    auto text = serialize_store(c.value);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.error);
  }

  Json deep = Json::array();
  // Each pass wraps the previous array in a new one, ending well past the limit whatever its
  // value; the message checked below also fixes that limit at 1000.
  for (int i = 0; i < kMaxJsonDepth + 10; ++i) deep = Json::array({std::move(deep)});
  auto text = serialize_store(Json{{"deep", std::move(deep)}});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "Failed to serialize store. nesting deeper than 1000 levels");
}

TEST(StoreFile, ReadsOneObjectWithWhiteSpaceAroundIt) {
  struct Case {
    std::string text;
    std::string result;  // the object's compact form, or the error
  } cases[] = {
      {" \n\t{\"a\": 1, \"a\": 2}\r\n ", R"({"a":2})"},
      {R"({"b": 1, "a": {"d": 1, "c": 2}})", R"({"a":{"c":2,"d":1},"b":1})"},
      {"{} x",
       "Failed to deserialize store. parse error at line 1, column 4: syntax error while parsing value - invalid "
       "literal; last read: '{} x'; expected end of input"},
      {"", "Failed to deserialize store. parse error at line 1, column 1: syntax error while parsing value - "
           "unexpected end of input; expected '[', '{', or a literal"},
      {"null", "Failed to deserialize store. invalid type: null, expected a map"},
      {R"("text")", R"(Failed to deserialize store. invalid type: string "text", expected a map)"},
  };
  for (const auto& c : cases) {
    // Either outcome becomes one string, so accepted and refused inputs share a table; dump()
    // without arguments gives the compact form.
    auto data = deserialize_store(c.text);
    EXPECT_EQ(data ? data->dump() : data.error().message, c.result) << c.text;
  }
}

// Every system's own text (on Windows the system's message for the code).
TEST(StoreFile, ReportsPathsThatCannotHoldAFile) {
  TempFolder folder;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // a path tries to use it as a folder.
  std::ofstream(folder / "file") << "x";
  std::filesystem::create_directory(folder / "dir");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {folder / "file/settings.json", not_a_folder_error()},
      {folder / "dir", is_a_folder_error()},
      {root_folder(), is_a_folder_error()},
  };
  for (const auto& c : cases) {
    auto written = replace_file(c.path, "{}");
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error().message, c.error) << c.path;
  }
  auto read = read_file(folder / "missing.json");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, missing_file_error());
  read = read_file(folder / "dir");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, is_a_folder_error());
  // The refused writes must leave nothing behind, neither a new file nor a temporary one.
  EXPECT_THAT(folder_entries(folder.path()), ::testing::ElementsAre("dir", "file"));
}

}  // namespace
}  // namespace bw::services::store::testing
