// Symbolic links in a remote origin's store folder: followed while they stay
// inside it, refused where they lead out, also when they appear after the load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/store/store_folder.hpp"
#include "store_fixture.hpp"

namespace bw::services::store::testing {
namespace {

namespace fs = std::filesystem;

class ConfinedStoreTest : public StoreTest {
 protected:
  ConfinedStoreTest() {
    fs::create_directories(app_folder_ + "/sub");
    fs::create_directories(outside_);
    for (const char* name : {"a.json", "b.json", "c.json", "real.json"})
      std::ofstream(app_folder_ + "/sub/" + name) << R"({"inside": true})";
    std::ofstream(outside_ + "/secret.json") << R"({"secret": true})";
  }
  void link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (app_folder_ + "/" + name).c_str()), 0) << name;
  }
  Result<Json> as_app(std::string_view command, Json args) {
    return run_command(*service_, command, std::move(args),
                       {bridge::OriginKind::Remote, *Url::parse("https://app.example/")});
  }

  const std::string app_folder_ = folder_ / "remote-stores/https%3A%2F%2Fapp.example";
  const std::string outside_ = folder_ / "outside";
};

TEST_F(ConfinedStoreTest, LinksAreFollowedInsideTheFolderAndRefusedWhereTheyLeadOut) {
  link(outside_, "out");                  // a folder elsewhere, by absolute path
  link("../../outside", "up");            // the same, by climbing
  link(outside_ + "/secret.json", "secret.json");
  link("sub/../../../outside/secret.json", "sneaky.json");
  link("sub", "within");
  link("sub/b.json", "alias.json");
  link("../sub/c.json", "sub/up.json");   // a ".." that stays inside
  struct Case {
    std::string path;
    std::string content;  // of the store once loaded; empty: refused
  } cases[] = {
      {"out/secret.json", ""},
      {"up/secret.json", ""},
      {"out/new.json", ""},
      {"secret.json", ""},
      {"sneaky.json", ""},
      {"within/a.json", R"([["inside",true]])"},
      {"alias.json", R"([["inside",true]])"},
      {"sub/up.json", R"([["inside",true]])"},
      {"within/new.json", "[]"},
  };
  for (const auto& c : cases) {
    auto rid = as_app("load", {{"path", c.path}});
    if (c.content.empty()) {
      ASSERT_FALSE(rid) << c.path;
      EXPECT_EQ(rid.error().message, kOutsideRefusal) << c.path;
      continue;
    }
    ASSERT_TRUE(rid) << c.path << ": " << rid.error().message;
    EXPECT_EQ(as_app("entries", {{"rid", *rid}})->dump(), c.content) << c.path;
    ASSERT_TRUE(as_app("set", {{"rid", *rid}, {"key", "saved"}, {"value", c.path}}));
    ASSERT_TRUE(as_app("save", {{"rid", *rid}})) << c.path;
  }
  // What was written landed inside, where the links led; the links stayed.
  EXPECT_EQ(slurp(app_folder_ + "/sub/new.json"), "{\n  \"saved\": \"within/new.json\"\n}");
  for (const char* name : {"a.json", "b.json", "c.json"})
    EXPECT_NE(slurp(app_folder_ + "/sub/" + name).find("\"saved\""), std::string::npos) << name;
  EXPECT_TRUE(fs::is_symlink(app_folder_ + "/alias.json"));
  EXPECT_EQ(folder_entries(outside_), std::vector<std::string>{"secret.json"});
  EXPECT_EQ(slurp(outside_ + "/secret.json"), R"({"secret": true})");
}

TEST_F(ConfinedStoreTest, ALinkPlantedAfterTheLoadIsRefusedAtTheSave) {
  auto rid = as_app("load", {{"path", "sub/real.json"}, {"options", {{"autoSave", false}}}});
  ASSERT_TRUE(rid);
  auto target = as_app("load", {{"path", "sub/target.json"}, {"options", {{"autoSave", false}}}});
  ASSERT_TRUE(target);
  ASSERT_TRUE(as_app("set", {{"rid", *rid}, {"key", "k"}, {"value", 1}}));
  ASSERT_TRUE(as_app("set", {{"rid", *target}, {"key", "k"}, {"value", 1}}));
  // The folder becomes a link out; then only the file does.
  fs::rename(app_folder_ + "/sub", app_folder_ + "/moved");
  link(outside_, "sub");
  EXPECT_EQ(as_app("save", {{"rid", *rid}}).error().message, kOutsideRefusal);
  EXPECT_EQ(as_app("reload", {{"rid", *rid}}).error().message, kOutsideRefusal);
  fs::remove(app_folder_ + "/sub");
  fs::rename(app_folder_ + "/moved", app_folder_ + "/sub");
  ASSERT_EQ(::symlink((outside_ + "/target.json").c_str(), (app_folder_ + "/sub/target.json").c_str()), 0);
  EXPECT_EQ(as_app("save", {{"rid", *target}}).error().message, kOutsideRefusal);
  EXPECT_TRUE(fs::is_symlink(app_folder_ + "/sub/target.json"));
  EXPECT_EQ(folder_entries(outside_), std::vector<std::string>{"secret.json"});
  // The release saves of the stores (at the end of the test) stay inside too.
}

}  // namespace
}  // namespace bw::services::store::testing
