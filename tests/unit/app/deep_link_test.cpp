/*
 * Checks how an address given to the program is mapped to the hosted application or refused with a
 * reason, and how the result is packed into the start page's address. A JSON table supplies the
 * broad set of cases; the tests written out here cover the length limit, broken UTF-8, other
 * schemes and ports, and escaping.
 */
#include "app/deep_link.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/json.hpp"
#include "base/url.hpp"

namespace bw::app {
namespace {

// The table of accepted and refused arguments, which also seeds the fuzz target.
Json load_table() {
  // A file that cannot be opened gives an empty object, so the tests fail on their check for
  // "accepted" instead of on a parse error.
  std::ifstream file(BW_SOURCE_DIR "/tests/unit/app/deep_links.json");
  if (!file) return Json::object();
  return Json::parse(file);
}

// An accepted row holds the argument and the exact address expected. A refused row holds the
// argument and the start of the reason, so the rest of that text may change freely.
TEST(DeepLink, MapsEveryArgumentOfTheTableToItsHostedAddressOrRefusesItWithItsReason) {
  const Json table = load_table();
  ASSERT_TRUE(table.contains("accepted")) << "cannot read deep_links.json";
  const std::string scheme = table.at("link_scheme").get<std::string>();
  const std::string hosted = table.at("hosted").get<std::string>();
  for (const Json& c : table.at("accepted")) {
    const std::string arg = c.at(0).get<std::string>();
    auto r = deep_link_address(arg, scheme, hosted);
    ASSERT_TRUE(r.has_value()) << arg << ": " << r.error().message;
    EXPECT_EQ(*r, c.at(1).get<std::string>()) << arg;
  }
  for (const Json& c : table.at("refused")) {
    const std::string arg = c.at(0).get<std::string>();
    auto r = deep_link_address(arg, scheme, hosted);
    ASSERT_FALSE(r.has_value()) << arg << " was accepted as " << *r;
    EXPECT_TRUE(r.error().message.starts_with(c.at(1).get<std::string>())) << arg << ": " << r.error().message;
    EXPECT_EQ(r.error().message.find('\n'), std::string::npos);
  }
}

// The prefix is 32 bytes, so a limit of 8192 leaves 8160 letters. That length is still accepted;
// one more byte is refused.
TEST(DeepLink, RefusesArgumentsLongerThan8KiBAndBytesThatAreNotUtf8) {
  const std::string prefix = "brindlewax://app.brindlewax.com/";
  const std::string longest = prefix + std::string(kLongestDeepLink - prefix.size(), 'a');
  EXPECT_TRUE(deep_link_address(longest, "brindlewax", "https://app.brindlewax.com").has_value());
  auto too_long = deep_link_address(longest + "a", "brindlewax", "https://app.brindlewax.com");
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message, "the address is longer than 8192 bytes");
  // A byte that UTF-8 does not use, an overlong form of '/', and a three-byte character cut short
  // inside the host name.
  for (std::string bytes : {prefix + "\xff", prefix + "\xc0\xaf", std::string("brindlewax://app.\xe2\x82.com/")}) {
    auto r = deep_link_address(bytes, "brindlewax", "https://app.brindlewax.com");
    ASSERT_FALSE(r.has_value()) << bytes;
    EXPECT_EQ(r.error().message, "the address is not valid UTF-8");
  }
}

// The link scheme stands for whatever scheme the hosted origin has, here http. The port must match
// too: leaving it out, giving 18766, or asking for https are all refused.
TEST(DeepLink, FollowsTheConfiguredSchemeAndTheHostedOriginWithItsPort) {
  // The test build's hosted application: plain http on a loopback port.
  const std::string hosted = "http://127.0.0.1:18765";
  EXPECT_EQ(deep_link_address("brindlewax://127.0.0.1:18765/docs/42?tab=2#c7", "brindlewax", hosted),
            "http://127.0.0.1:18765/docs/42?tab=2#c7");
  EXPECT_EQ(deep_link_address("http://127.0.0.1:18765/", "brindlewax", hosted), "http://127.0.0.1:18765/");
  EXPECT_FALSE(deep_link_address("brindlewax://127.0.0.1/docs", "brindlewax", hosted).has_value());
  EXPECT_FALSE(deep_link_address("brindlewax://127.0.0.1:18766/", "brindlewax", hosted).has_value());
  EXPECT_FALSE(deep_link_address("https://127.0.0.1:18765/", "brindlewax", hosted).has_value());
  // Another product setting: its own scheme name, and the old one means nothing.
  EXPECT_EQ(deep_link_address("waxwork://app.brindlewax.com/x", "waxwork", "https://app.brindlewax.com"),
            "https://app.brindlewax.com/x");
  auto other = deep_link_address("brindlewax://app.brindlewax.com/x", "waxwork", "https://app.brindlewax.com");
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().message.starts_with("brindlewax: addresses are not opened; give a waxwork: link"));
}

// Scheme and origin are written out here, so the table's accepted addresses must lie on this
// origin.
TEST(DeepLink, AnAcceptedAddressIsAcceptedAgainAsItself) {
  // The running shell checks again what a later start hands over.
  const Json table = load_table();
  ASSERT_TRUE(table.contains("accepted"));
  for (const Json& c : table.at("accepted")) {
    const std::string address = c.at(1).get<std::string>();
    EXPECT_EQ(deep_link_address(address, "brindlewax", "https://app.brindlewax.com"), address);
  }
}

TEST(DeepLink, TheStartPageAddressCarriesThePathQueryAndFragmentEscaped) {
  EXPECT_EQ(start_page_with_deep_link("bridge://localhost/", "https://app.brindlewax.com/docs/42?tab=2&x=a+b#c7"),
            "bridge://localhost/?open=%2Fdocs%2F42%3Ftab%3D2%26x%3Da%2Bb%23c7");
  EXPECT_EQ(start_page_with_deep_link("bridge://localhost/", "https://app.brindlewax.com/"),
            "bridge://localhost/?open=%2F");
  // The start page's old query and fragment are dropped. The % of %20 is escaped again to %2520,
  // so that decoding the value once gives back the original path.
  EXPECT_EQ(start_page_with_deep_link("bridge://localhost/?old#x", "https://app.brindlewax.com/a%20b"),
            "bridge://localhost/?open=%2Fa%2520b");
}

}  // namespace
}  // namespace bw::app
