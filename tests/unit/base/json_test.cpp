/*
 * Holds the project's own JSON reader, writer and integer conversion against the JSON library. The
 * quick reader must give the library's value or decline with nullopt, so accepted text is compared
 * by value, dump and number kind, and a second list holds what it must decline. The writer is
 * compared with the library's strict compact dump, and the integer helpers are tried at the edges
 * of their types.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

using namespace std::string_literals;

// The library's reading of `text`, or nullopt when it refuses it.
std::optional<Json> library_reading(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TEST(QuickJson, ReadsValidTextToTheLibrarysValueWithTheSameKindsOfNumbers) {
  // The second case mixes the library's three number kinds: 1 is unsigned, -2 is signed, and 3.5
  // and -1e3 are floating point.
  const std::string cases[] = {
      R"({"cmd":"plugin:test|echo","callback":4294967295,"error":0,"payload":{"i":1,"s":"abcd"}})",
      " [ 1 , -2 , 0 , -0 , 3.5 , -1e3 , 2E+2 , 1e-2 , 18446744073709551615 , -9223372036854775808 ] ",
      R"({"a":1,"a":{"b":[true,false,null]},"":"empty name"})",  // a repeated name keeps the last
      R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u00e9\u20AC","\ud83d\ude00","x\u0041y"])",
      "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"]",
      R"("a lone string")",
      "[[],{},[{}],\"" + std::string(70000, 'x') + "\"]",
      "\t\r\n 12 \n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    auto quick = read_json_quickly(text, 128);
    ASSERT_TRUE(quick.has_value());
    auto library = library_reading(text);
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(*quick, *library);
    // Equal values of other number kinds compare equal in the library; the kind
    // must match too, as commands read it.
    EXPECT_EQ(quick->dump(), library->dump());
    // The lambda calls itself, so it needs a named std::function that it can capture by reference.
    std::function<void(const Json&, const Json&)> same_kinds = [&](const Json& a, const Json& b) {
      ASSERT_EQ(a.type(), b.type());
      if (a.is_structured()) {
        auto ia = a.begin();
        // One loop bound serves both iterators, because equal values have equal sizes.
        for (auto ib = b.begin(); ib != b.end(); ++ia, ++ib) same_kinds(*ia, *ib);
      }
    };
    same_kinds(*quick, *library);
  }
}

TEST(QuickJson, DeclinesEverythingItCannotReadExactlyAsTheLibraryDoes) {
  // The s suffix on one case keeps its trailing NUL, so the reader sees a fourth byte after the
  // closing quote; a plain literal would end before it.
  const std::string cases[] = {
      "", " ", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "[1 2]", "01", "-", "1.", ".5", "1e", "+1",
      "tru", "nulls", "[1]x", "'a'", "\"\\x\"", "\"\\u12\"", "\"a", "\"a\nb\"", "\"\x01\"",
      "\"\\ud800\"",            // a lone high surrogate
      "\"\\ud800\\u0041\"",     // followed by no low one
      "\"\\udc00\"",            // a lone low surrogate
      "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"",  // ill-formed UTF-8
      "\xEF\xBB\xBF[1]",        // a byte order mark, which the library skips
      "18446744073709551616",   // beyond 64 bits: the library widens it to a double
      "-9223372036854775809", "1e400", "\"a\"\0"s,
      std::string(129, '[') + std::string(129, ']'),  // deeper than the limit
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_FALSE(read_json_quickly(text, 128).has_value());
  }
  // Fixes the limit from the other side: 128 levels are read, while the 129 of the last case above
  // are declined.
  std::string deepest = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(read_json_quickly(deepest, 128).has_value());
}

TEST(QuickJson, WritesTheLibrarysCompactTextAndItsErrorForIllFormedUtf8) {
  // NaN has no JSON form, and the library writes null for it. The smallest signed value is written
  // as a subtraction because 9223372036854775808 fits no signed 64-bit type before the minus
  // applies.
  Json values[] = {
      Json::parse(R"({"b":[1,-2,3.25,1e300,0.1,null,true,false],"a":{"":""},"c":"\u0000\u001f\u007f\"\\/\b\f\n\r\t"})"),
      Json("\xC3\xA9\xF0\x9F\x98\x80 " + std::string(70000, 'y')),
      Json(std::numeric_limits<double>::quiet_NaN()),
      Json(std::uint64_t{18446744073709551615u}),
      Json(std::int64_t{-9223372036854775807 - 1}),
      Json::array(),
      Json::object(),
  };
  for (const Json& value : values) {
    // Here -1 asks for compact text, false leaves non-ASCII characters unescaped, and strict makes
    // ill-formed UTF-8 throw instead of being replaced.
    EXPECT_EQ(to_json_text(value), value.dump(-1, ' ', false, Json::error_handler_t::strict));
  }
  Json ill_formed = Json::object({{"s", "ab\xFF"}});
  try {
    (void)to_json_text(ill_formed);
    FAIL() << "ill-formed UTF-8 was written";
  } catch (const std::exception& e) {
    // The index counts from zero: a and b take 0 and 1, so the lone 0xFF is at 2.
    EXPECT_EQ(json_message(e), "invalid UTF-8 byte at index 2: 0xFF");
  }
}

TEST(JsonInteger, ReadsEveryIntegerThatFitsItsTypeAndRefusesTheRestWithTheReadersText) {
  EXPECT_EQ(json_integer<std::uint8_t>(Json::parse("255")), 255);
  EXPECT_EQ(json_integer<std::uint8_t>(Json::parse("256")), std::nullopt);
  EXPECT_EQ(json_integer<std::int8_t>(Json::parse("-128")), -128);
  EXPECT_EQ(json_integer<std::int8_t>(Json::parse("128")), std::nullopt);
  EXPECT_EQ(json_integer<std::int64_t>(Json::parse("9223372036854775807")), INT64_MAX);
  EXPECT_EQ(json_integer<std::int64_t>(Json::parse("9223372036854775808")), std::nullopt);
  EXPECT_EQ(json_integer<std::uint64_t>(Json::parse("18446744073709551615")), UINT64_MAX);
  // A negative number must not wrap round to the top of an unsigned type.
  EXPECT_EQ(json_integer<std::uint64_t>(Json::parse("-1")), std::nullopt);
  EXPECT_EQ(json_integer<std::uint32_t>(Json(std::int64_t{7})), 7u);  // stored signed, built in code
  // The value is whole, but its kind is floating point, and that alone refuses it.
  EXPECT_EQ(json_integer<std::uint32_t>(Json::parse("1.0")), std::nullopt);

  // A number out of range is an "invalid value", while another kind of JSON is an "invalid type":
  // 4294967296 is one past the u32 maximum, whereas true and "1" are no integers at all.
  EXPECT_EQ(decode_json_integer<std::uint32_t>(Json::parse("4294967296")).error().message,
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(decode_json_integer<std::uint16_t>(Json::parse("-1")).error().message,
            "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(decode_json_integer<std::int32_t>(Json::parse("true")).error().message,
            "invalid type: boolean `true`, expected i32");
  EXPECT_EQ(decode_json_integer<std::uint8_t>(Json::parse("\"1\"")).error().message,
            "invalid type: string \"1\", expected u8");
}

}  // namespace
}  // namespace bw
