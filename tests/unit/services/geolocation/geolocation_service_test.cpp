/*
 * Runs geolocation commands against the service and compares the whole reply text with fixed
 * expectations. answer() turns a response into one string and marks refusals with "error: ", so a
 * table of cases needs only a command, a body and a text. One table holds bodies that must be
 * accepted, the other bodies that must be refused with an exact message. The watch test calls
 * run_command() itself, because it also has to see the scripts sent to the page.
 */
#include <gtest/gtest.h>

#include "services/geolocation/geolocation_service.hpp"
#include "tests/unit/bridge_events/fake_webview.hpp"

namespace bw::services::geolocation {
namespace {

using bridge::Response;
using bridge::testing::fake_webview;
using bridge::testing::run_command;

// The answer as the page's reply carries it: JSON text, or the refusal text.
std::string answer(std::string_view command, Json body) {
  // Each call gets a new service, so no case can lean on what an earlier one left behind.
  GeolocationService service;
  Response r = run_command(service, command, std::move(body));
  // The error is expected to be a JSON string; get() throws on another type, which fails the test.
  if (r.kind == Response::Kind::Error) return "error: " + r.error.get<std::string>();
  return r.json_text;
}

// This is compared as text, not as parsed JSON, so the order of the keys and the form of the
// numbers count: 0 in place of 0.0 would fail.
const std::string kPosition =
    R"({"timestamp":0,"coords":{"latitude":0.0,"longitude":0.0,"accuracy":0.0,"altitudeAccuracy":null,)"
    R"("altitude":null,"speed":null,"heading":null}})";
const std::string kPrompt = R"({"location":"prompt","coarseLocation":"prompt"})";

TEST(GeolocationCommands, AnswerTheirFixedTextsByteForByte) {
  struct Case {
    std::string command;
    Json body;
    std::string expected;
  };
  // 4294967295 is the largest value a u32 holds and must pass; the refusal table below tries
  // 4294967296, one more.
  const Json full = {{"enableHighAccuracy", true}, {"timeout", 4294967295u}, {"maximumAge", 0}};
  // Options may be absent, null, complete or carry an unknown extra key, and the answer stays the
  // same. The permission list may likewise be absent, null or empty.
  const Case cases[] = {
      {"get_current_position", Json::object(), kPosition},
      {"get_current_position", {{"options", nullptr}}, kPosition},
      {"get_current_position", {{"options", full}}, kPosition},
      {"get_current_position", {{"options", {{"enableHighAccuracy", false}, {"timeout", 1}, {"maximumAge", 2}, {"extra", "x"}}}}, kPosition},
      {"check_permissions", Json::object(), kPrompt},
      {"request_permissions", Json::object(), kPrompt},
      {"request_permissions", {{"permissions", nullptr}}, kPrompt},
      {"request_permissions", {{"permissions", Json::array()}}, kPrompt},
      {"request_permissions", {{"permissions", {"location", "coarseLocation"}}}, kPrompt},
      {"clear_watch", {{"channelId", 7}}, "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.command, c.body), c.expected) << c.command << " " << c.body.dump();
  }
}

TEST(GeolocationCommands, RefuseArgumentsThatDoNotDecode) {
  struct Case {
    std::string command;
    Json body;
    std::string expected;
  };
  // Wraps its argument as the "options" member, so each case shows only the value under test.
  auto options = [](Json o) { return Json{{"options", std::move(o)}}; };
  // When several fields are missing, one is named: with only enableHighAccuracy given, both
  // timeout and maximumAge are absent and the message names timeout. A missing field inside
  // options reads differently from a missing key of the command itself, and get_current_position
  // accepts a body without options while watch_position does not. An array is refused as options
  // even when its values stand in the order of the fields. In the permission cases the braces
  // around "location" and "camera" make an array of two strings, not an object.
  const Case cases[] = {
      {"get_current_position", options({{"enableHighAccuracy", true}}),
       "invalid args `options` for command `get_current_position`: missing field `timeout`"},
      {"get_current_position", options({{"timeout", 1}, {"maximumAge", 1}}),
       "invalid args `options` for command `get_current_position`: missing field `enableHighAccuracy`"},
      {"get_current_position", options({{"enableHighAccuracy", true}, {"timeout", 1}}),
       "invalid args `options` for command `get_current_position`: missing field `maximumAge`"},
      {"get_current_position", options({{"enableHighAccuracy", true}, {"timeout", -1}, {"maximumAge", 0}}),
       "invalid args `options` for command `get_current_position`: invalid value: integer `-1`, expected u32"},
      {"get_current_position", options({{"enableHighAccuracy", true}, {"timeout", 4294967296}, {"maximumAge", 0}}),
       "invalid args `options` for command `get_current_position`: invalid value: integer `4294967296`, expected u32"},
      {"get_current_position", options({{"enableHighAccuracy", true}, {"timeout", 1.5}, {"maximumAge", 0}}),
       "invalid args `options` for command `get_current_position`: invalid type: floating point `1.5`, expected u32"},
      {"get_current_position", options({{"enableHighAccuracy", "yes"}, {"timeout", 1}, {"maximumAge", 0}}),
       "invalid args `options` for command `get_current_position`: invalid type: string \"yes\", expected a boolean"},
      {"get_current_position", options(Json::array({true, 1, 2})),
       "invalid args `options` for command `get_current_position`: invalid type: sequence, expected position options"},
      {"request_permissions", {{"permissions", {"location", "camera"}}},
       "invalid args `permissions` for command `request_permissions`: unknown variant `camera`, expected `location` or `coarseLocation`"},
      {"request_permissions", {{"permissions", {"Location"}}},
       "invalid args `permissions` for command `request_permissions`: unknown variant `Location`, expected `location` or `coarseLocation`"},
      {"request_permissions", {{"permissions", "location"}},
       "invalid args `permissions` for command `request_permissions`: invalid type: string \"location\", expected a sequence"},
      {"watch_position", {{"channel", "__CHANNEL__:5"}},
       "invalid args `options` for command `watch_position`: command watch_position missing required key options"},
      {"watch_position", options({{"enableHighAccuracy", true}, {"timeout", 1}, {"maximumAge", 0}}),
       "invalid args `channel` for command `watch_position`: command watch_position missing required key channel"},
      {"clear_watch", Json::object(),
       "invalid args `channelId` for command `clear_watch`: command clear_watch missing required key channelId"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.command, c.body), "error: " + c.expected) << c.command << " " << c.body.dump();
  }
}

// The number after "__CHANNEL__:" is the callback id, so 41 comes back in the script. The end
// message has index 0, which means that no message went before it, and the comparison with a list
// of one script rules out any position message.
TEST(GeolocationCommands, WatchPositionReleasesTheChannelAtOnceWithOnlyItsEndMessage) {
  GeolocationService service;
  // The same page is handed to run_command(), so the scripts sent on the channel can be read from
  // it afterwards.
  auto page = fake_webview("main");
  Response r = run_command(service, "watch_position",
                           Json{{"options", {{"enableHighAccuracy", false}, {"timeout", 0}, {"maximumAge", 0}}},
                                {"channel", "__CHANNEL__:41"}},
                           page);
  EXPECT_EQ(r.json_text, "null");
  EXPECT_EQ(page->scripts(), std::vector<std::string>{
                                 "window.__BRIDGE_INTERNALS__.runCallback(41, { end: true, index: 0 })"});
}

}  // namespace
}  // namespace bw::services::geolocation
