// Every command the product grants is handled by a service or listed below with
// the answer it gets; every command a service handles is granted or listed below.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/services.hpp"
#include "bridge/manifests.hpp"
#include "bridge/router.hpp"
#include "bridge/webviews.hpp"
#include "fakes.hpp"
#include "tests/unit/services/window/fake_surfaces.hpp"

namespace bw::bridge {
namespace {

// Granted to local pages of "main" but handled by no service, with the answer
// routing gives such a call.
const std::map<std::string, std::string> kGrantedUnhandled = {
    // Not provided by the app family on this platform.
    {"plugin:app|register_listener", "Command register_listener not found"},
    {"plugin:app|remove_listener", "Command remove_listener not found"},
    // The notification service handles notify, request_permission,
    // is_permission_granted and cancel only; the other twelve granted names are
    // unknown.
    {"plugin:notification|batch", "Command batch not found"},
    {"plugin:notification|check_permissions", "Command check_permissions not found"},
    {"plugin:notification|create_channel", "Command create_channel not found"},
    {"plugin:notification|delete_channel", "Command delete_channel not found"},
    {"plugin:notification|get_active", "Command get_active not found"},
    {"plugin:notification|get_pending", "Command get_pending not found"},
    {"plugin:notification|list_channels", "Command list_channels not found"},
    {"plugin:notification|permission_state", "Command permission_state not found"},
    {"plugin:notification|register_action_types", "Command register_action_types not found"},
    {"plugin:notification|register_listener", "Command register_listener not found"},
    {"plugin:notification|remove_active", "Command remove_active not found"},
    {"plugin:notification|show", "Command show not found"},
    // There is no tray family: every tray call names a family that does not exist.
    {"plugin:tray|get_by_id", "plugin tray not found"},
    {"plugin:tray|new", "plugin tray not found"},
    {"plugin:tray|remove_by_id", "plugin tray not found"},
    {"plugin:tray|set_icon", "plugin tray not found"},
    {"plugin:tray|set_icon_as_template", "plugin tray not found"},
    {"plugin:tray|set_menu", "plugin tray not found"},
    {"plugin:tray|set_show_menu_on_left_click", "plugin tray not found"},
    {"plugin:tray|set_temp_dir_path", "plugin tray not found"},
    {"plugin:tray|set_title", "plugin tray not found"},
    {"plugin:tray|set_tooltip", "plugin tray not found"},
    {"plugin:tray|set_visible", "plugin tray not found"},
};

// Handled by a service but granted to no page, so routing refuses them.
const std::set<std::string> kHandledNotGranted = {
    // Lets a page that guards its window's close close it after all, once an
    // application grants it.
    "plugin:window|destroy",
    // Outside the window default set: a build that grants them shows the
    // program's badge and progress and asks for attention.
    "plugin:window|request_user_attention",
    "plugin:window|set_badge_count",
    "plugin:window|set_badge_label",
    "plugin:window|set_progress_bar",
    // Exempt from the capability check: the page's fetch of a parked channel payload.
    std::string(kChannelFetchCommand),
    // Outside the geolocation default set.
    "plugin:geolocation|clear_watch",
    // The shell's process commands: the product grants them to no page and has
    // no program scope entries (test builds grant them with entries of their own).
    "plugin:shell|execute",
    "plugin:shell|kill",
    "plugin:shell|spawn",
    "plugin:shell|stdin_write",
};

// Registered only in test and benchmark builds, with a grant of their own.
constexpr std::string_view kTestOnlyService = "test";

class GrantsAndHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto caps = builtin_capability_set();
    ASSERT_TRUE(caps) << caps.error().message;
    capabilities_ = std::move(*caps);
    // The registry exactly as the shell composes it.
    auto registry = app::make_services({services::path::system_path_context("com.example.grants"), events_,
                                        {"brindlewax", "2.4.0", "com.example.grants"},
                                        surfaces_});
    ASSERT_TRUE(registry) << registry.error().message;
    registry_ = std::move(*registry);
    for (const auto& service : registry_->services()) {
      for (const Command& c : service->commands()) {
        handled_[service->name() == kTestOnlyService ? "test" : "product"].insert(
            "plugin:" + std::string(service->name()) + "|" + std::string(c.name));
      }
    }
  }

  // The error text routing answers a local page of "main" that calls `name`.
  std::string answer(const std::string& name) const {
    Router router(InvokeKey(std::string(kKey)), capabilities_, registry_, OriginForms::linux());
    InvokeRequest request;
    request.command = name;
    request.url = *Url::parse("bridge://localhost/");
    request.body = Json::object();
    request.invoke_key = std::string(kKey);
    testing::ReplyRecorder recorder;
    router.route(std::move(request), std::make_shared<testing::FakeWebview>("main", "main"),
                 recorder.reply());
    auto response = recorder.wait();
    if (!response) return "(no answer)";
    if (response->kind != Response::Kind::Error) return "(answered)";
    return response->error.is_string() ? response->error.get<std::string>() : response->error.dump();
  }

  static constexpr std::string_view kKey = "0123456789abcdefghij";
  Webviews webviews_;
  Events events_{webviews_};
  services::testing::FakeSurfaces surfaces_;
  std::shared_ptr<const CapabilitySet> capabilities_;
  std::shared_ptr<ServiceRegistry> registry_;
  std::map<std::string, std::set<std::string>> handled_;
};

TEST_F(GrantsAndHandlers, EveryGrantedNameIsHandledOrListedWithItsAnswer) {
  const auto& handled = handled_["product"];
  for (const std::string& name : capabilities_->allowed_commands()) {
    const bool is_handled = handled.contains(name);
    const bool is_listed = kGrantedUnhandled.contains(name);
    EXPECT_TRUE(is_handled || is_listed)
        << name << " is granted but no service handles it: add a handler, or list it in "
                   "kGrantedUnhandled with the answer it gets";
    EXPECT_FALSE(is_handled && is_listed)
        << name << " is handled now: remove it from kGrantedUnhandled";
  }
  const auto granted = capabilities_->allowed_commands();
  for (const auto& [name, expected] : kGrantedUnhandled) {
    EXPECT_TRUE(std::find(granted.begin(), granted.end(), name) != granted.end())
        << name << " is listed as granted but the capability set does not grant it";
    if (!handled.contains(name)) {
      EXPECT_EQ(answer(name), expected) << name;
    }
  }
}

TEST_F(GrantsAndHandlers, EveryHandledNameIsGrantedOrListed) {
  const auto granted = capabilities_->allowed_commands();
  const std::set<std::string> granted_set(granted.begin(), granted.end());
  for (const std::string& name : handled_["product"]) {
    const bool is_granted = granted_set.contains(name);
    const bool is_listed = kHandledNotGranted.contains(name);
    EXPECT_TRUE(is_granted || is_listed)
        << name << " is handled but not granted: grant it in a manifest, or list it in "
                   "kHandledNotGranted";
    EXPECT_FALSE(is_granted && is_listed) << name << " is granted now: remove it from kHandledNotGranted";
  }
  for (const std::string& name : kHandledNotGranted) {
    EXPECT_TRUE(handled_["product"].contains(name)) << name << " is listed as handled but no service handles it";
    if (name != kChannelFetchCommand) {
      EXPECT_EQ(answer(name), "Command " + name + " not allowed by ACL") << name;
    }
  }
  // The test-only commands are granted by their own grant, never by the product's.
  for (const std::string& name : handled_["test"]) EXPECT_FALSE(granted_set.contains(name)) << name;
}

}  // namespace
}  // namespace bw::bridge
