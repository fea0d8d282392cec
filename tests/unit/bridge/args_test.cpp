/*
 * Checks how `Args` reads a command's named arguments from a `Body`, which holds either JSON or
 * raw bytes. The tests build a body, wrap it with the command name and call `required` or
 * `optional`; the error texts are compared in full, so rewording one in the reader breaks these
 * tests.
 */
#include "bridge/args.hpp"

#include <gtest/gtest.h>

namespace bw::bridge {
namespace {

struct IntegerCase {
  const char* body;
  const char* error;  // nullptr: accepted
};

// The accepted range ends at 4294967295 = 2^32 - 1. The next integer and -1 are refused rather
// than wrapped or clamped, and a fraction or a numeric string is not converted. A missing key and
// an explicit null get different texts.
TEST(Args, ReadsUnsignedIntegersOnlyWithinTheirRange) {
  const IntegerCase cases[] = {
      {R"({"id": 4294967295})", nullptr},
      {R"({"id": 0})", nullptr},
      {R"({"id": 4294967296})", "invalid args `id` for command `get`: invalid value: integer `4294967296`, expected u32"},
      {R"({"id": -1})", "invalid args `id` for command `get`: invalid value: integer `-1`, expected u32"},
      {R"({"id": 1.5})", "invalid args `id` for command `get`: invalid type: floating point `1.5`, expected u32"},
      {R"({"id": "7"})", "invalid args `id` for command `get`: invalid type: string \"7\", expected u32"},
      {R"({})", "invalid args `id` for command `get`: command get missing required key id"},
      {R"({"id": null})", "invalid args `id` for command `get`: invalid type: null, expected u32"},
  };
  for (const auto& c : cases) {
    Body body = Json::parse(c.body);
    auto r = Args("get", body).required<std::uint32_t>("id");
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.body;
      EXPECT_EQ(r.error().message, c.error) << c.body;
    } else {
      // The streamed text is evaluated only when the expectation fails, so `error()` is not called
      // on a result that holds a value.
      EXPECT_TRUE(r.has_value()) << c.body << ": " << r.error().message;
    }
  }
}

// A bytes payload has no keys, so the refusal names the payload kind instead of reporting a
// missing key.
TEST(Args, RefusesNamedArgumentsFromABytesPayload) {
  Body body = Bytes{1, 2, 3};
  auto r = Args("set", body).required<std::string>("key");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message,
            "invalid args `key` for command `set`: command set expected a value for key key but "
            "the IPC call used a bytes payload");
}

TEST(Args, RefusesARequiredNullWithTheReadersTypeText) {
  Body body = Json::parse(R"({"key": null, "flag": null, "any": null})");
  Args args("set", body);
  auto key = args.required<std::string>("key");
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().message, "invalid args `key` for command `set`: invalid type: null, expected a string");
  auto flag = args.required<bool>("flag");
  ASSERT_FALSE(flag.has_value());
  EXPECT_EQ(flag.error().message, "invalid args `flag` for command `set`: invalid type: null, expected a boolean");
  // An argument of any JSON type takes null as its value.
  auto any = args.required<Json>("any");
  ASSERT_TRUE(any.has_value());
  EXPECT_TRUE(any->is_null());
}

TEST(Args, ReadsAnOptionalNullAsAbsent) {
  Body body = Json::parse(R"({"path": null, "ext": ".txt"})");
  Args args("basename", body);
  // The first `*` unwraps the read's success, leaving the inner optional to compare. A null is
  // therefore a successful read of nothing, not an error as it is for `required`.
  EXPECT_EQ(*args.optional<std::string>("path"), std::nullopt);
  EXPECT_EQ(*args.optional<std::string>("ext"), std::optional<std::string>(".txt"));
}

}  // namespace
}  // namespace bw::bridge
