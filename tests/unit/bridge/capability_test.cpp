/*
 * Tests how permission manifests and capability grants become decisions about which commands a
 * window may call. CapabilitySet::build expands the permission references of its grants through
 * the Manifests into allowed and denied entries per command. resolve() then filters these by
 * window or webview label, by origin kind and, for remote pages, by URL pattern; an empty result
 * means the call is refused. The first tests fix the product's built-in manifests and grants, and
 * the later ones use a small fixture family for references, denials, URL patterns and scopes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bridge/capability.hpp"
#include "bridge/manifests.hpp"
#include "bridge/router.hpp"

namespace bw::bridge {
namespace {

// Builds the built-in set afresh for each test. Its resolve() defaults to a caller the product
// does serve, a local page in the window main, so a test changes one argument at a time to see it
// refused.
class BuiltinCapabilities : public ::testing::Test {
 protected:
  // The product's own grants, without the remote grants a build may add.
  void SetUp() override {
    auto built = CapabilitySet::build(Manifests(builtin_manifests()), builtin_grants());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use caps_
    // without a null check.
    ASSERT_TRUE(built) << built.error().message;
    caps_ = std::move(*built);
  }
  std::vector<GrantEntry> resolve(std::string_view name, std::string_view window = "main",
                                  OriginKind origin = OriginKind::Local) const {
    // The window label is passed for the webview too, since a match on either label would be
    // enough to let the call through.
    return caps_->resolve(name, window, window, origin, page_);
  }
  std::unique_ptr<CapabilitySet> caps_;
  Url page_ = *Url::parse("bridge://localhost/");
};

// Which names these are is checked against the services' tables in grants_test.cpp.
// The 123 of the product's lists and the five of the session family.
TEST_F(BuiltinCapabilities, GrantsExactly128Commands) {
  EXPECT_EQ(caps_->allowed_commands().size(), 128u);
  EXPECT_FALSE(caps_->has_app_manifest());
}

TEST_F(BuiltinCapabilities, AllowsEveryGrantedCommandOnlyToLocalPagesOfMain) {
  // An entry for local pages that names main and has neither a URL pattern nor a scope id.
  const GrantEntry main_local{OriginKind::Local, "", {"main"}, {}, std::nullopt};
  for (const std::string& name : caps_->allowed_commands()) {
    // lookup() gives the stored entries whoever calls, while resolve() further down keeps just
    // those that apply to the given caller.
    auto lookup = caps_->lookup(name);
    ASSERT_TRUE(lookup.allowed) << name;
    EXPECT_FALSE(lookup.denied) << name;
    // Equal entries are not merged: this command has two identical ones, and resolve() returns
    // both.
    const std::size_t copies = name == "plugin:notification|request_permission" ? 2 : 1;
    EXPECT_EQ(*lookup.allowed, std::vector<GrantEntry>(copies, main_local)) << name;

    EXPECT_EQ(resolve(name).size(), copies) << name;
    EXPECT_TRUE(resolve(name, "main", OriginKind::Remote).empty()) << name;
    // Labels match as a whole and with their case, so neither main2 nor Main passes for main.
    EXPECT_TRUE(resolve(name, "main2").empty()) << name;
    EXPECT_TRUE(resolve(name, "Main").empty()) << name;
  }
}

TEST_F(BuiltinCapabilities, RefusesCommandsOutsideTheDefaultSets) {
  // Besides ordinary commands that are not granted, the list has altered names: a service without
  // a command, a second bar and an upper-case prefix. None of them may be read as a near match of
  // a granted name.
  for (std::string_view name :
       {"plugin:window|set_title", "plugin:window|start_dragging", "plugin:window|close",
        "plugin:geolocation|clear_watch", "plugin:geolocation|clear_permissions",
        "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|kill",
        "plugin:shell|stdin_write", "plugin:log|log", "plugin:app|app_hide",
        "plugin:webview|create_webview", "plugin:store", "plugin:store|get|x", "PLUGIN:store|get",
        "plugin:__BRIDGE_CHANNEL__|fetch"}) {
    EXPECT_TRUE(resolve(name).empty()) << name;
  }
  // The same services do answer for a granted command, so the refusals above concern single
  // commands and not the whole service.
  EXPECT_FALSE(resolve("plugin:geolocation|watch_position").empty());
  EXPECT_FALSE(resolve("plugin:shell|open").empty());
}

TEST_F(BuiltinCapabilities, ResolvesCoreDefaultToThe88CoreCommands) {
  auto resolved = caps_->manifests().resolve("core:default");
  ASSERT_TRUE(resolved) << resolved.error().message;
  std::vector<std::string> names;
  for (const ResolvedPermission& rp : *resolved) {
    // With exactly one command per permission, front() below is the whole list and the number of
    // names equals the number of permissions.
    ASSERT_EQ(rp.permission->allow.size(), 1u);
    // The name is put together as callers write it, so that it can be compared with
    // allowed_commands().
    names.push_back("plugin:" + std::string(service_name_of(rp.manifest->key)) + "|" +
                    rp.permission->allow.front());
  }
  EXPECT_EQ(names.size(), 88u);
  // Every granted name outside the four plug-in services and the session
  // family (granted beside core:default), and nothing else.
  std::vector<std::string> core_grants;
  for (const std::string& name : caps_->allowed_commands()) {
    std::string_view service = split_command_name(name).service;
    if (service != "store" && service != "shell" && service != "notification" && service != "geolocation" &&
        service != "session") {
      core_grants.push_back(name);
    }
  }
  // Only names is sorted: core_grants keeps the order of allowed_commands(), and the comparison
  // relies on that order being sorted. A command resolved twice would also fail here, as it would
  // appear twice in names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, core_grants);
}

TEST(BuiltinManifests, FollowTheAllowDenyRuleForEveryCommand) {
  auto manifests = builtin_manifests();
  std::vector<std::string> keys;
  for (const Manifest& m : manifests) keys.push_back(m.key);
  // Comparing vectors fixes the order of the manifests as well as their keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources",
                                            "core:session", "core:tray", "core:webview", "core:window",
                                            "geolocation", "log", "notification", "shell",
                                            "store"}));
  std::map<std::string, std::size_t> command_counts;
  for (const Manifest& m : manifests) {
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      const bool allow = id.starts_with("allow-");
      const auto& commands = allow ? p.allow : p.deny;
      // This has to be a fatal assertion, because commands.front() is read below.
      ASSERT_EQ(commands.size(), 1u) << m.key << " " << id;
      EXPECT_TRUE((allow ? p.deny : p.allow).empty()) << m.key << " " << id;
      EXPECT_EQ(id, permission_identifier(allow ? "allow-" : "deny-", commands.front()));
      // The twin must exist too: an allow- permission needs a deny- one for the same command, and
      // the other way round.
      EXPECT_TRUE(m.permissions.contains(permission_identifier(allow ? "deny-" : "allow-", commands.front())));
    }
    // As the permissions come in pairs, half their number is the number of commands; the 14 of
    // core:app stand for 28 permissions.
    command_counts[m.key] = m.permissions.size() / 2;
    EXPECT_TRUE(m.sets.empty()) << m.key;
  }
  EXPECT_EQ(command_counts, (std::map<std::string, std::size_t>{
                                {"core", 0}, {"core:app", 14}, {"core:event", 4}, {"core:image", 5},
                                {"core:menu", 22}, {"core:path", 8}, {"core:resources", 1},
                                {"core:session", 5}, {"core:tray", 11}, {"core:webview", 18}, {"core:window", 76},
                                {"geolocation", 6}, {"log", 1}, {"notification", 16}, {"shell", 5},
                                {"store", 14}}));
  // Underscores in a command name become hyphens in its identifier.
  EXPECT_EQ(permission_identifier("allow-", "bridge_version"), "allow-bridge-version");
  // The vector is moved from here, so the checks that walk it have to come before.
  Manifests all(std::move(manifests));
  EXPECT_EQ(all.permission_set("geolocation", "default"), nullptr);
  // A default set is held apart from the sets map, which the loop above found empty for this
  // manifest too.
  ASSERT_NE(all.permission_set("core:webview", "default"), nullptr);
  EXPECT_EQ(all.permission_set("core:webview", "default")->permissions,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                      "allow-webview-size", "allow-internal-toggle-devtools"}));
}

// A small manifest family that exercises the reference rules.
Manifests fixture_manifests() {
  auto allow = [](std::string c) { return Permission{"allow-" + c, {c}, {}}; };
  auto deny = [](std::string c) { return Permission{"deny-" + c, {}, {c}}; };
  // The key itself holds a colon, so a:b:allow-x is read rightly only when split at its last one.
  // The default set nests extra, which in turn names a permission of the other manifest.
  Manifest a{"a:b", PermissionSet{"default", "", {"allow-x", "extra"}}, {}, {}};
  a.permissions = {{"allow-x", allow("x")}, {"allow-y", allow("y")}, {"deny-y", deny("y")}};
  a.sets = {{"extra", PermissionSet{"extra", "", {"allow-y", "c:allow-z"}}}};
  Manifest c{"c", std::nullopt, {}, {}};
  c.permissions = {{"allow-z", allow("z")}};
  // This set contains itself. No other set refers to it, so the fixture can still be built into a
  // CapabilitySet as long as no grant names c:loop.
  c.sets = {{"loop", PermissionSet{"loop", "", {"c:loop"}}}};
  return Manifests({a, c});
}

TEST(PermissionReferences, ExpandSetsInOrderSplittingAtTheLastColon) {
  Manifests m = fixture_manifests();
  // The reference splits into a:b and default. The members of default are allow-x and extra, and
  // extra expands in place to allow-y of its own manifest and then c:allow-z, which gives the
  // three names in that order.
  auto resolved = m.resolve("a:b:default");
  ASSERT_TRUE(resolved) << resolved.error().message;
  std::vector<std::string> got;
  for (const auto& rp : *resolved) got.push_back(rp.manifest->key + ":" + rp.permission->identifier);
  EXPECT_EQ(got, (std::vector<std::string>{"a:b:allow-x", "a:b:allow-y", "c:allow-z"}));

  // A bare name is looked up in the manifest given as the second argument; without one it is
  // refused, as the next test shows for allow-x.
  auto same_manifest = m.resolve("allow-y", "a:b");
  ASSERT_TRUE(same_manifest);
  EXPECT_EQ(same_manifest->front().permission->identifier, "allow-y");
}

TEST(PermissionReferences, RefuseUnknownNamesAndSetsThatIncludeThemselves) {
  Manifests m = fixture_manifests();
  // In order: an unknown manifest, an unknown permission, a bare name without a manifest, a
  // manifest without a default set, and a set that contains itself, which has to end in an error
  // and not in endless recursion.
  for (std::string_view bad : {"nope:default", "a:b:allow-nope", "allow-x", "c:default", "c:loop"}) {
    EXPECT_FALSE(m.resolve(bad)) << bad;
  }
}

TEST(CapabilityResolution, ADeniedEntryForTheOriginWinsAndWebviewPatternsAlsoMatch) {
  // The fields are the identifier, window patterns, webview patterns, whether local pages are
  // served, remote URL patterns and permission references.
  CapabilityGrant grant{"g", {"win-*"}, {"view-?"}, true, {}, {"a:b:allow-y", "a:b:deny-y", "a:b:allow-x"}};
  auto built = CapabilitySet::build(fixture_manifests(), std::span(&grant, 1));
  ASSERT_TRUE(built) << built.error().message;
  const CapabilitySet& caps = **built;
  Url page = *Url::parse("bridge://localhost/");
  // One grant both allows and denies y, so the result is empty although both labels match.
  EXPECT_TRUE(caps.resolve("plugin:a:b|y", "win-1", "view-1", OriginKind::Local, page).empty());
  // A match on the window or on the webview is enough by itself. The ? stands for exactly one
  // character, so view-1 matches and view-10 does not.
  EXPECT_EQ(caps.resolve("plugin:a:b|x", "win-1", "other", OriginKind::Local, page).size(), 1u);
  EXPECT_EQ(caps.resolve("plugin:a:b|x", "other", "view-1", OriginKind::Local, page).size(), 1u);
  EXPECT_TRUE(caps.resolve("plugin:a:b|x", "other", "view-10", OriginKind::Local, page).empty());
}

struct RemoteCase {
  std::string_view page;
  OriginKind origin;
  std::size_t z_entries;  // "plugin:c|z": remote allow for https://*.example.com/*
  std::size_t y_entries;  // "plugin:a:b|y": local allow, remote allow, remote deny for evil.example.com
};

// Port 443 is the default of https and so equals no port at all, while 8443 differs. User info,
// query and fragment do not change the outcome, and the upper-case host is still caught by the
// denial.
constexpr RemoteCase kRemoteCases[] = {
    {"https://app.example.com/", OriginKind::Remote, 1, 1},
    {"https://app.example.com:443/deep/path?q#h", OriginKind::Remote, 1, 1},
    {"https://user:pw@app.example.com/", OriginKind::Remote, 1, 1},
    {"https://example.com/", OriginKind::Remote, 0, 0},        // "*." needs a subdomain
    {"http://app.example.com/", OriginKind::Remote, 0, 0},     // another scheme
    {"https://app.example.com:8443/", OriginKind::Remote, 0, 0},  // another port
    {"https://app.example.com.evil.test/", OriginKind::Remote, 0, 0},
    {"https://evil.example.com/", OriginKind::Remote, 1, 0},   // the remote denial wins
    {"https://EVIL.example.com/x", OriginKind::Remote, 1, 0},
    {"data:text/html,<p>", OriginKind::Remote, 0, 0},         // an opaque origin
    {"bridge://localhost/", OriginKind::Local, 0, 1},         // remote entries never touch local pages
};

TEST(CapabilityResolution, RemoteEntriesServeRemotePagesTheirPatternAcceptsAndARemoteDenialWins) {
  // The command y gets a remote allow, a local allow and a remote denial, while z has the remote
  // allow alone. A local page therefore sees one entry for y and none for z, and a page on
  // evil.example.com keeps z but loses y.
  const CapabilityGrant grants[] = {
      {"app", {"main"}, {}, false, {"https://*.example.com/*"}, {"c:allow-z", "a:b:allow-y"}},
      {"local", {"main"}, {}, true, {}, {"a:b:allow-y"}},
      {"evil", {"main"}, {}, false, {"https://evil.example.com/*"}, {"a:b:deny-y"}},
  };
  auto built = CapabilitySet::build(fixture_manifests(), grants);
  ASSERT_TRUE(built) << built.error().message;
  for (const RemoteCase& c : kRemoteCases) {
    SCOPED_TRACE(std::string(c.page));
    const Url page = *Url::parse(c.page);
    auto z = (*built)->resolve("plugin:c|z", "main", "main", c.origin, page);
    auto y = (*built)->resolve("plugin:a:b|y", "main", "main", c.origin, page);
    EXPECT_EQ(z.size(), c.z_entries);
    EXPECT_EQ(y.size(), c.y_entries);
    // A remote grant serves only the windows it names.
    EXPECT_TRUE((*built)->resolve("plugin:c|z", "other", "other", c.origin, page).empty());
  }
  auto entries = (*built)->lookup("plugin:c|z").allowed;
  // The allowed list is optional, so it is checked before its last entry is read; that entry keeps
  // the pattern as the grant wrote it.
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->back().origin, OriginKind::Remote);
  EXPECT_EQ(entries->back().url_pattern, "https://*.example.com/*");
}

// A call posted as a message carries its page's address, one over the scheme
// only its origin: a pattern with a path sees "/" either way.
TEST(CapabilityResolution, RemotePatternsMatchThePagesOriginNotItsPath) {
  const CapabilityGrant grant{"g", {"main"}, {}, false, {"https://app.example.com/admin/*"}, {"c:allow-z"}};
  auto built = CapabilitySet::build(fixture_manifests(), std::span(&grant, 1));
  ASSERT_TRUE(built);
  for (std::string_view page : {"https://app.example.com/admin/x", "https://app.example.com"}) {
    EXPECT_TRUE((*built)->resolve("plugin:c|z", "main", "main", OriginKind::Remote, *Url::parse(page)).empty()) << page;
  }
}

TEST(CapabilityResolution, ABrokenUrlPatternFailsTheWholeSetWithItsReason) {
  // Each pattern fails for its own reason: the first has no scheme, the second holds an escape the
  // regular expression syntax refuses, and the third a lookbehind of unbounded length.
  for (std::string_view pattern : {"/no/protocol", "https://example.com/(\\m)", "https://example.com/((?<=a+)x)"}) {
    CapabilityGrant grant{"g", {"main"}, {}, false, {std::string(pattern)}, {"c:allow-z"}};
    auto built = CapabilitySet::build(fixture_manifests(), std::span(&grant, 1));
    ASSERT_FALSE(built) << pattern;
    // The message leads with the grant's identifier and the pattern as written, which shows which
    // grant stopped the set from being built.
    EXPECT_TRUE(built.error().message.starts_with("capability g: " + std::string(pattern) + ": invalid URL pattern: "))
        << built.error().message;
  }
}

TEST(CapabilityScopes, AScopedGrantGivesItsEntriesAScopeIdAndServiceWideValuesAreGlobal) {
  std::vector<Manifest> manifests{{"s", std::nullopt, {}, {}}};
  manifests[0].permissions["allow-run"] = Permission{"allow-run", {"run"}, {}};
  manifests[0].permissions["allow-stop"] = Permission{"allow-stop", {"stop"}, {}};
  // This permission names no command and carries only scope values, which is what makes them count
  // for the whole service s.
  manifests[0].permissions["programs"] = Permission{"programs", {}, {}, ScopeLists{{Json("global")}, {}}};
  CapabilityGrant grant{"g", {"main"}, {}, true, {}, {"s:allow-stop", "s:programs"}};
  // A reference with scope lists of its own goes into scoped_permissions, apart from the plain
  // references above.
  grant.scoped_permissions.push_back({"s:allow-run", ScopeLists{{Json("one"), Json("two")}, {Json("no")}}});
  auto built = CapabilitySet::build(Manifests(std::move(manifests)), std::span(&grant, 1));
  ASSERT_TRUE(built) << built.error().message;
  const CapabilitySet& caps = **built;
  Url page = *Url::parse("bridge://localhost/");
  auto run = caps.resolve("plugin:s|run", "main", "main", OriginKind::Local, page);
  ASSERT_EQ(run.size(), 1u);
  ASSERT_TRUE(run[0].scope_id);
  // The entry carries only an id; the allow and deny lists stay in the set and are fetched through
  // it.
  const ScopeLists* scope = caps.command_scope(*run[0].scope_id);
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->allow, (std::vector<Json>{"one", "two"}));
  EXPECT_EQ(scope->deny, (std::vector<Json>{"no"}));
  // The grant gave stop no scope values, so its entry has no id, and the service-wide value does
  // not give it one either.
  EXPECT_FALSE(caps.resolve("plugin:s|stop", "main", "main", OriginKind::Local, page)[0].scope_id);
  ASSERT_TRUE(caps.global_scope("s"));
  EXPECT_EQ(caps.global_scope("s")->allow, (std::vector<Json>{"global"}));
  // A service without global values gives a null pointer and not empty lists, so callers have to
  // check before reading.
  EXPECT_EQ(caps.global_scope("t"), nullptr);
}

}  // namespace
}  // namespace bw::bridge
