// Remote pages' stores: the folder each origin gets, the paths a remote page may
// name in it, and that it reaches no other page's store by path or by handle.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "services/store/store_folder.hpp"
#include "store_fixture.hpp"

namespace bw::services::store::testing {
namespace {

using platform::PathFlavour;
using ::testing::ElementsAre;

// Builds a remote caller from the whole URL, path and query included, so cutting it down to an
// origin is left to the code under test. The parse result is dereferenced unchecked, so a test may
// only pass URLs that parse.
bridge::CallOrigin remote(std::string_view url) { return {bridge::OriginKind::Remote, *Url::parse(url)}; }

// An escape is "%" and two upper-case hex digits of the byte: "://" becomes "%3A%2F%2F" and "_"
// (0x5F) becomes "%5F". A default port is not part of the origin, so ":443" under https vanishes,
// while 18765 stays behind an escaped colon.
TEST(OriginFolderName, EscapesEverythingButLowerCaseLettersDigitsDashesAndInnerDots) {
  struct Case {
    std::string url;
    std::string name;
  } cases[] = {
      {"https://app.brindlewax.com/docs/42?x#y", "https%3A%2F%2Fapp.brindlewax.com"},
      {"https://APP.Brindlewax.com:443/", "https%3A%2F%2Fapp.brindlewax.com"},  // one origin, one folder
      {"http://127.0.0.1:18765/", "http%3A%2F%2F127.0.0.1%3A18765"},
      {"http://[::1]:8080/", "http%3A%2F%2F%5B%3A%3A1%5D%3A8080"},
      {"http://a_b.example/", "http%3A%2F%2Fa%5Fb.example"},
      {"http://example.com./", "http%3A%2F%2Fexample.com%2E"},  // Windows drops a trailing dot
      {"http://xn--bcher-kva.example/", "http%3A%2F%2Fxn--bcher-kva.example"},
  };
  for (const auto& c : cases) {
    auto name = origin_folder_name(remote(c.url));
    // Stops the test here on a refusal, because the next line dereferences the name.
    ASSERT_TRUE(name) << c.url << ": " << name.error().message;
    EXPECT_EQ(*name, c.name) << c.url;
  }
}

// The list pairs near twins. Were the colon simply dropped, "a.b:8080" and "a.b8080" would share
// one folder, and with it each other's stores.
TEST(OriginFolderName, HostileOriginsGetFoldersOfTheirOwnOrNone) {
  // Origins that differ only where an unescaped name would be ambiguous: each
  // gets a name of its own, and none is a path or a local store's name.
  const char* origins[] = {
      "http://a.b/",      "http://a.b:80/",   "https://a.b/",       "http://a.b:8080/",  "http://a.b8080/",
      "http://a.b.:80/",  "http://a.b./",     "http://a%2Eb/",      "http://a-b/",       "http://a--b/",
      "ws://a.b/",        "wss://a.b/",       "ftp://a.b/",         "http://[::1]/",     "http://[::0:1]/",
      "http://1.2.3.4/",  "http://0x01020304/",
  };
  std::set<std::string> names;
  std::set<std::string> distinct_origins;
  for (const char* url : origins) {
    const auto origin = remote(url);
    auto name = origin_folder_name(origin);
    ASSERT_TRUE(name) << url;
    // No separator may survive, or the name would become several path components; a colon is
    // special in Windows paths.
    EXPECT_EQ(name->find_first_of("/\\:"), std::string::npos) << *name;
    // A name starting with a dot could be "." or "..", which lead to the parent folders instead of
    // naming a new one.
    EXPECT_NE(name->front(), '.') << *name;
    EXPECT_NE(name->back(), '.') << *name;
    names.insert(*name);
    distinct_origins.insert(origin.url.origin());
  }
  // Fewer names than origins means that two origins share a folder; more means that one origin was
  // given two.
  EXPECT_EQ(names.size(), distinct_origins.size());

  // Opaque origins have no folder; nor has a call that came without an origin.
  for (const char* url : {"file:///home/u/page.html", "data:text/html,x", "about:blank", "blob:null/x"}) {
    EXPECT_EQ(origin_folder_name(remote(url)).error().message, kOpaqueRefusal) << url;
  }
  // A default-constructed origin has to be refused like an opaque one, not mapped to some shared
  // folder.
  EXPECT_EQ(origin_folder_name(bridge::CallOrigin{}).error().message, kOpaqueRefusal);
  // Escaped, this name would take 14 characters for "https%3A%2F%2F", 200 for the label and 8 for
  // ".example", 222 in all. It is refused with a message of its own, not shortened, since two
  // shortened names could coincide.
  EXPECT_EQ(origin_folder_name(remote("https://" + std::string(200, 'a') + ".example/")).error().message,
            kLongOriginRefusal);
}

// The flavour is an argument, so the Windows rules are checked on every system. The row with a NUL
// gives its length, 10, because a plain literal would end at the NUL and arrive as "a"; the
// refusal it expects shows that the NUL counts before the ".." parts do.
TEST(RemoteStoreNames, AcceptOnlyRelativeFileNamesInsideTheFolder) {
  const std::vector<std::string> none;
  struct Case {
    std::string path;
    PathFlavour flavour;
    std::vector<std::string> names;  // empty: refused with `refusal`
    std::string_view refusal;
  } cases[] = {
      {"notes.json", PathFlavour::Posix, {"notes.json"}, {}},
      {"a/./b//c.json", PathFlavour::Posix, {"a", "b", "c.json"}, {}},
      {"./settings.json", PathFlavour::Posix, {"settings.json"}, {}},
      {"a\\b.json", PathFlavour::Posix, {"a\\b.json"}, {}},  // a plain name on Linux
      {"a\\b.json", PathFlavour::Windows, {"a", "b.json"}, {}},
      {"..json", PathFlavour::Posix, {"..json"}, {}},
      {"/home/u/.bashrc", PathFlavour::Posix, none, kAbsoluteRefusal},
      {"//server/x", PathFlavour::Posix, none, kAbsoluteRefusal},
      {"C:\\Users\\u\\x", PathFlavour::Windows, none, kAbsoluteRefusal},
      {"C:x.json", PathFlavour::Windows, none, kAbsoluteRefusal},
      {"\\\\server\\share\\x", PathFlavour::Windows, none, kAbsoluteRefusal},
      {"\\x.json", PathFlavour::Windows, none, kAbsoluteRefusal},
      {"a.json:stream", PathFlavour::Windows, none, kAbsoluteRefusal},
      {"../.bashrc", PathFlavour::Posix, none, kParentRefusal},
      {"a/../../b.json", PathFlavour::Posix, none, kParentRefusal},
      {"a/../b.json", PathFlavour::Posix, none, kParentRefusal},  // even where it would stay inside
      {"a/..", PathFlavour::Posix, none, kParentRefusal},
      {"a\\..\\..\\b", PathFlavour::Windows, none, kParentRefusal},
      {"", PathFlavour::Posix, none, kNoFileRefusal},
      {".", PathFlavour::Posix, none, kNoFileRefusal},
      {"a/", PathFlavour::Posix, none, kNoFileRefusal},
      {"a/.", PathFlavour::Posix, none, kNoFileRefusal},
      {std::string("a\0/../../x", 10), PathFlavour::Posix, none, kNoFileRefusal},
      {"CON", PathFlavour::Windows, none, kNoFileRefusal},
      {"a/nul.json", PathFlavour::Windows, none, kNoFileRefusal},
      {"a.json.", PathFlavour::Windows, none, kNoFileRefusal},
  };
  for (const auto& c : cases) {
    // The same text can differ by flavour: "a\b.json" is one name under Posix and two under
    // Windows.
    auto names = remote_store_names(c.path, c.flavour);
    // An empty list marks a refused row, which works because an accepted path yields at least one
    // name.
    if (c.names.empty()) {
      ASSERT_FALSE(names) << c.path;
      EXPECT_EQ(names.error().message, c.refusal) << c.path;
    } else {
      ASSERT_TRUE(names) << c.path << ": " << names.error().message;
      EXPECT_EQ(*names, c.names) << c.path;
    }
  }
}

// Runs the same commands as different callers against one service, so that a store leaking from
// one origin to another, or to local pages, shows up.
class RemoteStoreTest : public StoreTest {
 protected:
  const bridge::CallOrigin app_ = remote("https://app.example/");
  const bridge::CallOrigin other_ = remote("https://other.example/");
  // Spelled out rather than computed with origin_folder_name, so a change in the naming breaks
  // these tests. Existing users' stores would be lost to their pages by such a change.
  const std::string app_folder_ = folder_ / "remote-stores/https%3A%2F%2Fapp.example";
  // The registry's path of the app's store `name`, in the system's form.
  std::string app_store_path(std::string name) const {
    // The folder name here must be the one that app_'s origin gets. The parts are joined for the
    // running system, so the result can differ in its separators from app_folder_, which always
    // uses "/".
    return joined_path({folder_ / kRemoteStoresFolder, {"https%3A%2F%2Fapp.example", std::move(name)}},
                       platform::system_path_flavour());
  }

  // Hands back the result unchecked, so that a test can look at an answer or at a refusal.
  Result<Json> as(const bridge::CallOrigin& caller, std::string_view command, Json args) {
    return run_command(*service_, command, std::move(args), caller);
  }
  // Uses EXPECT because ASSERT only compiles in functions returning void. After a failure it
  // answers 0, and the test goes on with that handle.
  ResourceId load_as(const bridge::CallOrigin& caller, std::string_view path) {
    auto rid = as(caller, "load", {{"path", path}});
    EXPECT_TRUE(rid) << path << ": " << rid.error().message;
    return rid ? rid->get<ResourceId>() : 0;
  }
};

TEST_F(RemoteStoreTest, ARemotePageStoresInItsOriginsFolderAndNeverReachesALocalStore) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // load reads it.
  std::ofstream(folder_ / "settings.json") << R"({"token": "local secret"})";
  ResourceId local = load("settings.json");

  ResourceId rid = load_as(app_, "settings.json");
  EXPECT_NE(rid, local);
  // Empty although a local file of the same name has content: the page's path was not resolved
  // against the local folder.
  EXPECT_EQ(as(app_, "entries", {{"rid", rid}}), Json::array());
  ASSERT_TRUE(as(app_, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}}));
  ASSERT_TRUE(as(app_, "save", {{"rid", rid}}));
  EXPECT_EQ(slurp(app_folder_ + "/settings.json"), "{\n  \"k\": 1\n}");
  EXPECT_EQ(slurp(folder_ / "settings.json"), R"({"token": "local secret"})");
  // One relative path, two handles: the caller's origin decides which store the path means.
  EXPECT_EQ(as(app_, "get_store", {{"path", "settings.json"}}), rid);
  EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), local);
  // The change event names the file where it is.
  EXPECT_THAT(take_events(), ElementsAre(fmt::format(R"({{"path":{},"resourceId":{},"key":"k","value":1,"exists":true}})",
                                                     Json(app_store_path("settings.json")).dump(), rid)));

  // Paths that would lead anywhere else are refused before anything is made.
  for (std::string path : {folder_ / "settings.json", std::string("../../settings.json"), std::string("a/../b")}) {
    EXPECT_FALSE(as(app_, "load", {{"path", path}})) << path;
    EXPECT_FALSE(as(app_, "get_store", {{"path", path}})) << path;
  }
  EXPECT_EQ(as(app_, "load", {{"path", "/etc/x"}}).error().message, kAbsoluteRefusal);
  // The refused paths left no new entry next to the local store.
  EXPECT_EQ(folder_entries(folder_.path()), (std::vector<std::string>{"remote-stores", "settings.json"}));
  // A page with no origin of its own gets no store at all.
  EXPECT_EQ(as(remote("file:///x.html"), "load", {{"path", "a.json"}}).error().message, kOpaqueRefusal);
}

// A handle is only a number that a page could guess, so each command has to check whose store it
// belongs to.
TEST_F(RemoteStoreTest, AHandleServesOnlyTheOriginOfItsStoreAndLocalPages) {
  ResourceId local = load("settings.json");
  ResourceId mine = load_as(app_, "notes.json");
  ResourceId theirs = load_as(other_, "notes.json");
  EXPECT_NE(mine, theirs);
  // The same text that an unknown handle gets, so the refusal does not tell a page that the store
  // exists.
  const std::string invalid_local = fmt::format("The resource id {} is invalid.", local);
  const std::string invalid_theirs = fmt::format("The resource id {} is invalid.", theirs);
  for (const char* command : {"get", "set", "delete", "keys", "clear", "reset", "save", "reload"}) {
    // One set of arguments fits all the commands in the loop, so a refusal can only come from the
    // handle.
    Json args = {{"rid", local}, {"key", "k"}, {"value", 1}};
    EXPECT_EQ(as(app_, command, args).error().message, invalid_local) << command;
    args["rid"] = theirs;
    EXPECT_EQ(as(app_, command, args).error().message, invalid_theirs) << command;
  }
  // Closing goes through the resources service, not the store service, so the ownership rule has
  // to hold there as well.
  EXPECT_EQ(run_command(*resources_service_, "close", {{"rid", local}}, app_).error().message, invalid_local);
  EXPECT_TRUE(ok("get", {{"rid", local}, {"key", "k"}}).is_array());  // still open
  EXPECT_TRUE(take_events().empty());
  // The shell's own pages use every store, a remote one's included.
  ok("set", {{"rid", mine}, {"key", "k"}, {"value", 2}});
  EXPECT_EQ(as(app_, "get", {{"rid", mine}, {"key", "k"}}), Json::parse("[2, true]"));
  EXPECT_TRUE(run_command(*resources_service_, "close", {{"rid", mine}}, app_));
}

TEST_F(RemoteStoreTest, AStoreALocalPageOpenedInAnOriginsFolderIsNotThatOriginsToUse) {
  // The path as the registry knows the app's store (the fixture's folder is
  // joined with "/").
  const std::string path = app_store_path("notes.json").substr(folder_.path().size() + 1);
  ResourceId local = load(path);
  EXPECT_EQ(as(app_, "load", {{"path", "notes.json"}}).error().message, kForeignStoreRefusal);
  // With createNew, the load would otherwise replace the local page's store and end its handle.
  EXPECT_EQ(as(app_, "load", {{"path", "notes.json"}, {"options", {{"createNew", true}}}}).error().message,
            kForeignStoreRefusal);
  // A lookup answers null, as for a store that is not open, where a load is refused.
  EXPECT_EQ(as(app_, "get_store", {{"path", "notes.json"}}), nullptr);
  EXPECT_EQ(ok("get_store", {{"path", path}}), local);  // not replaced
}

}  // namespace
}  // namespace bw::services::store::testing
