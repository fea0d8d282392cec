#include "bridge/remote_grants.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "bridge/manifests.hpp"

namespace bw::bridge {
namespace {

TEST(RemoteGrants, ReadOneCapabilityPerLineForTheWindowMain) {
  auto grants = parse_remote_grants(
      "https://app.brindlewax.com/* notification:default  core:app:allow-version\n"
      "\n"
      "  http://127.0.0.1:*/*\tcore:app:allow-name  \n");
  ASSERT_TRUE(grants) << grants.error().message;
  ASSERT_EQ(grants->size(), 2u);
  const CapabilityGrant& first = (*grants)[0];
  EXPECT_EQ(first.identifier, "remote-1");
  EXPECT_EQ(first.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(first.webviews.empty());
  EXPECT_FALSE(first.local);
  EXPECT_EQ(first.remote_urls, std::vector<std::string>{"https://app.brindlewax.com/*"});
  EXPECT_EQ(first.permissions, (std::vector<std::string>{"notification:default", "core:app:allow-version"}));
  EXPECT_EQ((*grants)[1].identifier, "remote-2");
  EXPECT_EQ((*grants)[1].remote_urls, std::vector<std::string>{"http://127.0.0.1:*/*"});
  EXPECT_EQ((*grants)[1].permissions, std::vector<std::string>{"core:app:allow-name"});

  EXPECT_EQ(parse_remote_grants("")->size(), 0u);
  EXPECT_EQ(parse_remote_grants("https://a.test/*"),
            fail("the remote grant for https://a.test/* names no permission"));
}

// A permission the manifests do not know stops the shell at start, with its name.
TEST(RemoteGrants, NameOnlyPermissionsTheManifestsHold) {
  auto grants = parse_remote_grants("https://a.test/* notification:allow-nope");
  ASSERT_TRUE(grants);
  auto built = CapabilitySet::build(Manifests(builtin_manifests()), *grants);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "capability remote-1: unknown permission notification:allow-nope");
}

// The product is built with the setting's default, so the hosted application,
// like every remote page, is granted nothing.
TEST(RemoteGrants, TheProductBuildGrantsRemotePagesNothing) {
  std::ifstream file(BW_SOURCE_DIR "/CMakeLists.txt");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_TRUE(std::regex_search(text.str(), std::regex(R"(set\(BRINDLEWAX_REMOTE_GRANTS "" CACHE STRING)")));
  for (const CapabilityGrant& grant : builtin_grants()) {
    EXPECT_TRUE(grant.remote_urls.empty()) << grant.identifier;
    EXPECT_TRUE(grant.local) << grant.identifier;
  }
  auto none = parse_remote_grants("");
  ASSERT_TRUE(none);
  auto product = CapabilitySet::build(Manifests(builtin_manifests()), builtin_grants());
  ASSERT_TRUE(product);
  const Url hosted = *Url::parse("https://app.brindlewax.com/");
  for (const std::string& name : (*product)->allowed_commands()) {
    EXPECT_TRUE((*product)->resolve(name, "main", "main", OriginKind::Remote, hosted).empty()) << name;
  }
}

// The set the shell starts with holds the product's grants and, in a build
// that names remote grants, entries for exactly those.
TEST(RemoteGrants, TheConfiguredSetAddsTheBuildSettingsEntries) {
  auto configured = configured_grants();
  ASSERT_TRUE(configured) << configured.error().message;
  auto remote = parse_remote_grants(remote_grants_setting());
  ASSERT_TRUE(remote);
  EXPECT_EQ(configured->size(), builtin_grants().size() + remote->size());
  ASSERT_TRUE(builtin_capability_set());
}

}  // namespace
}  // namespace bw::bridge
