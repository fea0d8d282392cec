/*
 * Checks `Url::parse` and the getters of its result, first against a JSON file of conformance
 * cases and then with hand-written inputs for origins, ill-formed bytes, opaque paths and relative
 * references. The file-driven test reads its data through `load_url_cases` and names a failing
 * case through `describe`; it keeps going after a failure and prints a tally at the end. The tests
 * share no state, so they can run in any order.
 */
#include "base/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "base/json.hpp"

namespace bw {
namespace {

// A file that does not open gives an empty array rather than an error here; the calling test turns
// that into a failure, so a missing data file cannot pass as zero cases.
Json load_url_cases() {
  std::ifstream file(BW_TESTDATA_DIR "/urltestdata.json");
  if (!file) return Json::array();
  return Json::parse(file);
}

// `dump()` keeps the quotes and escapes control characters, so an empty input or one with tabs and
// newlines stays readable in the failure text. Each case must have a `base` key, with null meaning
// no base.
std::string describe(const Json& c) {
  std::string text = "input " + c.at("input").dump();
  if (!c.at("base").is_null()) text += " base " + c.at("base").dump();
  return text;
}

// Every object in the conformance file: parse `input` against `base` and compare
// each getter with the expected part, or expect a failure.
TEST(Url, ParsesEveryConformanceCase) {
  const Json cases = load_url_cases();
  ASSERT_FALSE(cases.empty()) << "cannot read urltestdata.json";
  int total = 0, passed = 0;
  for (const Json& c : cases) {
    if (!c.is_object()) continue;  // a comment
    ++total;
    std::optional<Url> base;
    if (!c.at("base").is_null()) {
      auto parsed = Url::parse(c.at("base").get<std::string>());
      if (!parsed) {
        ADD_FAILURE() << describe(c) << ": the base does not parse";
        // The case is already in `total` but not in `passed`, so the tally still shows it as
        // failed.
        continue;
      }
      base = std::move(*parsed);
    }
    // The base goes in as a pointer into the local `base`, which lives until the end of this
    // iteration; nullptr asks for a parse without a base.
    const auto url = Url::parse(c.at("input").get<std::string>(), base ? &*base : nullptr);
    // Stays empty while the case agrees with the file, and so doubles as the pass flag below.
    // Differences are appended, so one report lists each part that is wrong.
    std::string mismatches;
    // Cases that should parse may leave out `failure`, hence the default of false.
    if (c.value("failure", false)) {
      if (url) mismatches = " expected a failure, got " + url->href();
    } else if (!url) {
      mismatches = " expected " + c.at("href").get<std::string>() + ", got a failure";
    } else {
      const std::pair<const char*, std::string> parts[] = {
          {"href", url->href()},         {"protocol", url->protocol()},
          {"username", url->username()}, {"password", url->password()},
          {"host", url->host()},         {"hostname", url->hostname()},
          {"port", url->port()},         {"pathname", url->pathname()},
          {"search", url->search()},     {"hash", url->hash()},
          {"origin", url->origin()},
      };
      // The names double as the JSON keys of the expected values, so a new getter needs only one
      // more row in the table.
      for (const auto& [name, actual] : parts) {
        if (!c.contains(name)) continue;  // origin is absent from some cases
        const auto expected = c.at(name).get<std::string>();
        if (actual != expected) {
          mismatches += std::string(" ") + name + " " + Json(actual).dump() + " (expected " +
                        Json(expected).dump() + ")";
        }
      }
    }
    if (mismatches.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << describe(c) << ":" << mismatches;
    }
  }
  std::cout << "URL conformance: " << passed << " of " << total << " cases pass\n";
}

// `port` is what `port_number()` should give: nullopt both when the input has no port and when it
// names the scheme's default, as 443 for https. Port 0 is a real value and must stay distinct from
// nullopt.
struct OriginCase {
  std::string_view input;
  std::string_view href;
  std::string_view origin;
  std::string_view hostname;
  std::optional<std::uint16_t> port;
};

// The forms that bridge calls carry in their `Origin` header.
constexpr OriginCase kOriginCases[] = {
    {"http://127.0.0.1:8765", "http://127.0.0.1:8765/", "http://127.0.0.1:8765", "127.0.0.1", 8765},
    {"http://bridge.localhost", "http://bridge.localhost/", "http://bridge.localhost",
     "bridge.localhost", std::nullopt},
    {"https://app.brindlewax.com:443", "https://app.brindlewax.com/", "https://app.brindlewax.com",
     "app.brindlewax.com", std::nullopt},
    {"bridge://localhost", "bridge://localhost", "null", "localhost", std::nullopt},
    {"http://[::1]:0", "http://[::1]:0/", "http://[::1]:0", "[::1]", 0},
    {"HTTP://EXAMPLE.COM:80", "http://example.com/", "http://example.com", "example.com",
     std::nullopt},
};

TEST(Url, ReadsOriginHeadersWithTheirPortNumbers) {
  for (const auto& c : kOriginCases) {
    SCOPED_TRACE(std::string(c.input));
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->origin(), c.origin);
    EXPECT_EQ(url->hostname(), c.hostname);
    EXPECT_EQ(url->port_number(), c.port);
    EXPECT_FALSE(url->has_opaque_path());
  }
}

TEST(Url, RefusesOriginsThatAreNotAbsoluteUrlsWithOneText) {
  for (std::string_view input : {"null", "", "127.0.0.1:8765", "http://", "http://a:65536",
                                 "http://a:99999999999999999999", "http://999999999999999999999"}) {
    EXPECT_EQ(Url::parse(input), fail("invalid URL")) << input;
  }
}

TEST(Url, ReplacesBytesThatAreNotUtf8AsAPageStringWould) {
  // The literal is split before `b` because `b` is a hex digit and would otherwise become part of
  // the `\xFF` escape. The lone `\xC3` gives one replacement, and the three bytes of the encoded
  // surrogate give one each.
  const auto path = Url::parse("http://example.com/a\xFF" "b?\xC3#\xED\xA0\x80");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->pathname(), "/a%EF%BF%BDb");
  EXPECT_EQ(path->search(), "?%EF%BF%BD");
  EXPECT_EQ(path->hash(), "#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // U+FFFD is not allowed in a domain, whether it arrives raw or percent-encoded.
  EXPECT_FALSE(Url::parse("http://exa\xFFmple.com/"));
  EXPECT_FALSE(Url::parse("http://exa%FFmple.com/"));
}

TEST(Url, TellsOpaquePathsApart) {
  EXPECT_TRUE(Url::parse("mailto:someone@example.com")->has_opaque_path());
  EXPECT_TRUE(Url::parse("data:text/plain,x")->has_opaque_path());
  EXPECT_FALSE(Url::parse("sc:/a/b")->has_opaque_path());
  EXPECT_FALSE(Url::parse("file:///tmp/x")->has_opaque_path());
}

TEST(Url, ResolvesAgainstABaseThatCarriesEveryComponent) {
  const auto base = Url::parse("https://user:pw@[2001:db8::1]:8443/a/b/c?q#f");
  ASSERT_TRUE(base);
  // `../d` drops `c` and then `b` from `/a/b/c`, leaving `/a/d`. The credentials, host and port
  // come from the base, while its query and fragment do not.
  const auto sibling = Url::parse("../d?x", &*base);
  ASSERT_TRUE(sibling);
  EXPECT_EQ(sibling->href(), "https://user:pw@[2001:db8::1]:8443/a/d?x");
  EXPECT_EQ(sibling->host(), "[2001:db8::1]:8443");
  EXPECT_EQ(sibling->username(), "user");
  EXPECT_EQ(sibling->password(), "pw");
  // A reference that is only a fragment keeps the base's path and query; the empty one does too,
  // but loses the fragment.
  EXPECT_EQ(Url::parse("#g", &*base)->href(), "https://user:pw@[2001:db8::1]:8443/a/b/c?q#g");
  EXPECT_EQ(Url::parse("", &*base)->href(), "https://user:pw@[2001:db8::1]:8443/a/b/c?q");
}

}  // namespace
}  // namespace bw
