#include "base/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "base/json.hpp"

namespace bw {
namespace {

Json load_url_cases() {
  std::ifstream file(BW_TESTDATA_DIR "/urltestdata.json");
  if (!file) return Json::array();
  return Json::parse(file);
}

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
        continue;
      }
      base = std::move(*parsed);
    }
    const auto url = Url::parse(c.at("input").get<std::string>(), base ? &*base : nullptr);
    std::string mismatches;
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

}  // namespace
}  // namespace bw
