/*
 * Sends app commands through a real router with the built-in capabilities, and checks how a bundle
 * marker is read. call_app() makes a request with the router's own key and a local address, then
 * waits for the recorded reply. The marker tests need no router: they call the functions directly
 * and put their own codes behind the start of the built-in marker.
 */
#include <gtest/gtest.h>

#include "bridge/manifests.hpp"
#include "bridge/router.hpp"
#include "services/app/app_service.hpp"
#include "tests/unit/bridge/fakes.hpp"

namespace bw::services::app {
namespace {

using bridge::Response;

constexpr std::string_view kKey = "key-of-this-test-run";

// Calls `plugin:app|<command>` as the local start page of "main" would.
Response call_app(std::string_view command) {
  // Built on the first call and shared by all later ones, so the cases talk to the same
  // AppService.
  static const auto router = [] {
    auto registry = std::make_shared<bridge::ServiceRegistry>();
    registry->add(std::make_shared<AppService>(
        AppFacts{"brindlewax", "2.4.0", "com.kestrune.brindlewax"}));
    auto caps = bridge::builtin_capability_set();
    EXPECT_TRUE(caps);
    return std::make_shared<bridge::Router>(
        bridge::InvokeKey(std::string(kKey)),
        std::shared_ptr<const bridge::CapabilitySet>(std::move(*caps)), registry,
        bridge::OriginForms::linux());
  }();
  bridge::InvokeRequest request;
  request.command = "plugin:app|" + std::string(command);
  request.url = *Url::parse("bridge://localhost/");
  request.body = Json::object();
  request.invoke_key = std::string(kKey);
  bridge::testing::ReplyRecorder recorder;
  router->route(std::move(request), std::make_shared<bridge::testing::FakeWebview>("main", "main"),
                recorder.reply());
  auto response = recorder.wait();
  EXPECT_TRUE(response) << command;
  // A missing reply becomes an error response, so the caller's checks fail instead of reading an
  // empty optional.
  return response.value_or(Response::fail(Json("no answer")));
}

TEST(AppCommands, AnswerThePackageFactsToALocalPage) {
  struct Case {
    std::string command;
    std::string json;
  };
  // The expected values are raw JSON text, so strings keep their quotes and a missing bundle type
  // is the word null.
  const Case cases[] = {
      {"name", R"("brindlewax")"},
      {"version", R"("2.4.0")"},
      {"identifier", R"("com.kestrune.brindlewax")"},
      {"bridge_version", R"("2.10.3")"},
      {"bundle_type", "null"},
  };
  for (const Case& c : cases) {
    Response r = call_app(c.command);
    EXPECT_EQ(r.kind, Response::Kind::Json) << c.command << ": " << r.error.dump();
    EXPECT_EQ(r.json_text, c.json) << c.command;
  }
}

TEST(AppCommands, LeaveTheListenerCommandsUnknown) {
  for (std::string command : {"register_listener", "remove_listener"}) {
    Response r = call_app(command);
    EXPECT_EQ(r.kind, Response::Kind::Error);
    EXPECT_EQ(r.error, Json("Command " + command + " not found"));
  }
}

TEST(BundleMarker, NamesThePackagingKindByItsLastThreeLetters) {
  struct Case {
    std::string code;
    std::optional<std::string_view> kind;
  };
  const Case cases[] = {
      {"DEB", "deb"},       {"RPM", "rpm"},       {"APP", "appimage"}, {"MSI", "msi"},
      {"NSS", "nsis"},      {"UNK", std::nullopt}, {"deb", std::nullopt}, {"DMG", std::nullopt},
  };
  std::string marker = bundle_marker();
  // The first 24 characters plus a code of three give the full 27. Codes are matched by case:
  // "DEB" is known, "deb" is not.
  for (const Case& c : cases) {
    EXPECT_EQ(bundle_type_from_marker(marker.substr(0, 24) + c.code), c.kind) << c.code;
  }
  // A right code is not enough, the length counts too: 3 characters are too few and 27 + 3 = 30
  // too many.
  EXPECT_EQ(bundle_type_from_marker("DEB"), std::nullopt);
  EXPECT_EQ(bundle_type_from_marker(marker + "DEB"), std::nullopt);
}

TEST(BundleMarker, IsLeftUnknownByTheBuild) {
  std::string marker = bundle_marker();
  ASSERT_EQ(marker.size(), 27u);
  EXPECT_TRUE(std::all_of(marker.begin(), marker.end(),
                          [](char c) { return c > 0x20 && c < 0x7F; }));
  EXPECT_TRUE(marker.ends_with("UNK"));
}

}  // namespace
}  // namespace bw::services::app
