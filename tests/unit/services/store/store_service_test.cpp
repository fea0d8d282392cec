/*
 * Runs the store commands against real files in a temporary folder and checks four things: the
 * answers or refusal texts, the change events, the bytes written and the number of writes. Most
 * tests use a timer that moves only when the test advances it, so debouncing is exact and an hour
 * costs nothing; the last one repeats the check on a real timer thread. Events pile up until
 * take_events removes them, so tests call it once before the step they want to observe. The
 * ordering tests keep a store alive or block a recorder hook while another thread runs a command.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>

#include "services/store/store_file.hpp"
#include "store_fixture.hpp"
#include "system_errors.hpp"

namespace bw::services::store::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Plays another program that writes the file: writes() does not count it. Binary mode keeps the
// bytes as given, and the stream is closed on return, so a load right after sees the whole text.
// The parent folder must already exist.
void spit(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Builds the exact text of a change event. The path goes through Json to be escaped, the key is
// pasted between quotes and so must need no escaping, and the value is JSON text already. With
// handle 3, "k", "5" and true, the text ends in "resourceId":3,"key":"k","value":5,"exists":true}.
std::string change(const std::string& path, ResourceId rid, std::string_view key, std::string_view value, bool exists) {
  return fmt::format(R"({{"path":{},"resourceId":{},"key":"{}","value":{},"exists":{}}})", Json(path).dump(), rid, key,
                     value, exists);
}

TEST_F(StoreTest, LoadOfTheSameFileAnswersTheSameHandle) {
  ResourceId rid = load("settings.json");
  EXPECT_EQ(load("settings.json"), rid);
  EXPECT_EQ(load(folder_ / "settings.json"), rid);  // the same resolved path
  EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), rid);
  // A lookup only reports; it does not open the store it fails to find.
  EXPECT_EQ(ok("get_store", {{"path", "other.json"}}), nullptr);
  EXPECT_EQ(refusal("load", {{"path", ""}}), "unknown path");
  EXPECT_EQ(refusal("get_store", {{"path", ""}}), "unknown path");
}

TEST_F(StoreTest, CreateNewReplacesTheOpenStoreAndRefusesTheOldHandle) {
  ResourceId old_rid = load("settings.json");
  ok("set", {{"rid", old_rid}, {"key", "x"}, {"value", 1}});
  // A default that the old store never had makes the new store recognisable.
  ResourceId rid = load("settings.json", {{"createNew", true}, {"defaults", {{"d", true}}}});
  EXPECT_NE(rid, old_rid);
  // Neither the old cache's "x" nor the file's content is taken over: with createNew a store
  // starts from its defaults alone.
  EXPECT_EQ(ok("entries", {{"rid", rid}}), Json::parse(R"([["d", true]])"));
  EXPECT_EQ(refusal("get", {{"rid", old_rid}, {"key", "x"}}), fmt::format("The resource id {} is invalid.", old_rid));
  EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), rid);
  // The replaced store was released, and its release saved it.
  EXPECT_EQ(slurp(folder_ / "settings.json"), "{\n  \"x\": 1\n}");
}

// With the defaults a=0 and b=2, a file holding a=1 gives a=1 and b=2, since the file wins key by
// key. With overrideDefaults the file replaces the defaults as a whole and "b" is gone. A missing
// or broken file has nothing to offer, so the defaults stay and the load still succeeds.
TEST_F(StoreTest, DefaultsAreMergedUnderTheFileUnlessOverridden) {
  spit(folder_ / "a.json", R"({"a": 1})");
  spit(folder_ / "b.json", R"({"a": 1})");
  spit(folder_ / "broken.json", R"({"a": )");
  const Json defaults = {{"a", 0}, {"b", 2}};
  struct Case {
    std::string file;
    bool override_defaults;
    std::string entries;
  } cases[] = {
      {"a.json", false, R"([["a",1],["b",2]])"},
      {"b.json", true, R"([["a",1]])"},
      {"missing.json", true, R"([["a",0],["b",2]])"},
      {"broken.json", false, R"([["a",0],["b",2]])"},
  };
  for (const auto& c : cases) {
    ResourceId rid = load(c.file, {{"defaults", defaults}, {"overrideDefaults", c.override_defaults}});
    EXPECT_EQ(ok("entries", {{"rid", rid}}).dump(), c.entries) << c.file;
  }
  EXPECT_EQ(writes(folder_ / "broken.json"), 0u);  // loading never writes
}

TEST_F(StoreTest, ResetAnnouncesOnlyTheKeysItChanges) {
  spit(folder_ / "settings.json", R"({"a": 1})");
  ResourceId rid = load("settings.json", {{"defaults", {{"a", 0}, {"b", 2}}}});
  ok("reset", {{"rid", rid}});
  EXPECT_EQ(ok("entries", {{"rid", rid}}).dump(), R"([["a",0],["b",2]])");
  // Only "a" goes from 1 to 0. "b" came from the defaults and still has its default value, so it
  // is not announced.
  EXPECT_THAT(take_events(), ElementsAre(change(folder_ / "settings.json", rid, "a", "0", true)));

  // A key without a default goes away; a default that the cache lacks comes back.
  ok("set", {{"rid", rid}, {"key", "c"}, {"value", 3}});
  // Leaves the cache with a=0 and c=3, so the next reset has one key to remove and one to restore.
  ok("delete", {{"rid", rid}, {"key", "b"}});
  take_events();
  ok("reset", {{"rid", rid}});
  // Removed keys are announced before restored ones, hence "c" ahead of "b"; "a" already has its
  // default and stays silent.
  EXPECT_THAT(take_events(), ElementsAre(change(folder_ / "settings.json", rid, "c", "null", false),
                                         change(folder_ / "settings.json", rid, "b", "2", true)));
  EXPECT_EQ(ok("entries", {{"rid", rid}}).dump(), R"([["a",0],["b",2]])");
}

TEST_F(StoreTest, ResetWithoutDefaultsClearsAndAnnouncesEachKeyInOrder) {
  ResourceId rid = load("settings.json");
  // Set in reverse, so that the events below show key order and not the order of insertion.
  for (auto key : {"b", "a"}) ok("set", {{"rid", rid}, {"key", key}, {"value", 1}});
  take_events();
  ok("reset", {{"rid", rid}});
  const std::string path = folder_ / "settings.json";
  EXPECT_THAT(take_events(), ElementsAre(change(path, rid, "a", "null", false), change(path, rid, "b", "null", false)));
  EXPECT_EQ(ok("length", {{"rid", rid}}), 0);
}

TEST_F(StoreTest, SetAndDeleteAnnounceTheKeysNewState) {
  ResourceId rid = load("settings.json");
  const std::string path = folder_ / "settings.json";
  EXPECT_EQ(ok("set", {{"rid", rid}, {"key", "k"}, {"value", 5}}), nullptr);
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "k"}}), true);
  // The answer tells whether the key was there. Deleting a missing key is no change, which is why
  // three commands leave two events.
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "k"}}), false);
  EXPECT_THAT(take_events(), ElementsAre(change(path, rid, "k", "5", true), change(path, rid, "k", "null", false)));

  // Setting the same value again is still a change; values keep their members sorted.
  ok("set", {{"rid", rid}, {"key", "o"}, {"value", Json::parse(R"({"b":1,"a":2})")}});
  ok("set", {{"rid", rid}, {"key", "o"}, {"value", Json::parse(R"({"b":1,"a":2})")}});
  EXPECT_THAT(take_events(), ElementsAre(change(path, rid, "o", R"({"a":2,"b":1})", true),
                                         change(path, rid, "o", R"({"a":2,"b":1})", true)));
}

TEST_F(StoreTest, AChangeAfterCloseAnnouncesNoHandle) {
  ResourceId rid = load("settings.json");
  // Taken before the close, this pointer keeps the store alive once its handle is gone.
  auto store = service_->store(rid);
  ASSERT_TRUE(store);
  ASSERT_TRUE(run_command(*resources_service_, "close", {{"rid", rid}}));
  (*store)->set("k", true);  // a call that looked the store up before the close
  // Written out by hand because change() can only print a number as the handle.
  EXPECT_THAT(take_events(), ElementsAre(R"({"path":)" + Json(folder_ / "settings.json").dump() +
                                         R"(,"resourceId":null,"key":"k","value":true,"exists":true})"));
}

TEST_F(StoreTest, AChangeToAStoreWhosePathIsNotUnicodeIsKeptWithoutAnEvent) {
  // The byte 0xFF never occurs in UTF-8, so an event's JSON text cannot carry this path. The set
  // must succeed all the same and only the event is dropped.
  ResourceId rid = load("\xff.json");
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  EXPECT_THAT(take_events(), IsEmpty());
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "k"}}), Json::array({1, true}));
}

TEST_F(StoreTest, GetTellsAStoredNullFromAMissingKey) {
  ResourceId rid = load("settings.json");
  // The second element says whether the key exists; the value alone is null in both cases.
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "k"}}), Json::array({nullptr, false}));
  EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "k"}}), false);
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", nullptr}});
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "k"}}), Json::array({nullptr, true}));
  EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "k"}}), true);
}

TEST_F(StoreTest, ListsKeysValuesAndEntriesInTheSameOrder) {
  ResourceId rid = load("settings.json");
  // The values number the keys in another order than the sorted one, so a list of values in order
  // of insertion or of size would fail below.
  for (auto [key, value] : {std::pair{"b", 1}, {"é", 3}, {"a", 2}, {"B", 4}})
    ok("set", {{"rid", rid}, {"key", key}, {"value", value}});
  // Keys sort by their bytes, not by a language's alphabet: "B" is 0x42, "a" 0x61, "b" 0x62, and
  // "é" starts with 0xC3 in UTF-8.
  EXPECT_EQ(ok("keys", {{"rid", rid}}), Json::parse(R"(["B","a","b","é"])"));
  EXPECT_EQ(ok("values", {{"rid", rid}}), Json::parse("[4,2,1,3]"));
  EXPECT_EQ(ok("entries", {{"rid", rid}}), Json::parse(R"([["B",4],["a",2],["b",1],["é",3]])"));
  EXPECT_EQ(ok("length", {{"rid", rid}}), 4);
  ok("clear", {{"rid", rid}});
  EXPECT_EQ(ok("keys", {{"rid", rid}}), Json::array());
}

TEST_F(StoreTest, RefusesMalformedArguments) {
  ResourceId rid = load("settings.json");
  // A live handle of a resource that is not a store. Looking it up must check the type as well as
  // the number, and the refusal reads like that of an unknown handle.
  auto other = table_->add(std::make_shared<resources::Resource>());
  struct Case {
    std::string command;
    Json args;
    std::string text;
  } cases[] = {
      {"load", {{"options", {}}}, "invalid args `path` for command `load`: command load missing required key path"},
      {"load", {{"path", "s.json"}, {"options", 5}},
       "invalid args `options` for command `load`: invalid type: integer `5`, expected a map"},
      {"load", {{"path", "s.json"}, {"options", {{"autoSave", "fast"}}}},
       "invalid args `options` for command `load`: data did not match any variant of untagged enum AutoSave"},
      {"load", {{"path", "s.json"}, {"options", {{"autoSave", -1}}}},
       "invalid args `options` for command `load`: data did not match any variant of untagged enum AutoSave"},
      {"load", {{"path", "s.json"}, {"options", {{"autoSave", 1.5}}}},
       "invalid args `options` for command `load`: data did not match any variant of untagged enum AutoSave"},
      {"load", {{"path", "s.json"}, {"options", {{"defaults", Json::array({1})}}}},
       "invalid args `options` for command `load`: invalid type: sequence, expected a map"},
      {"load", {{"path", "s.json"}, {"options", {{"createNew", "yes"}}}},
       R"(invalid args `options` for command `load`: invalid type: string "yes", expected a boolean)"},
      {"load", {{"path", "s.json"}, {"options", {{"serializeFnName", "yaml"}}}}, R"(Serialize Function "yaml" not found)"},
      {"load", {{"path", "s.json"}, {"options", {{"deserializeFnName", "yaml"}}}},
       R"(Deserialize Function "yaml" not found)"},
      {"get", {{"key", "k"}}, "invalid args `rid` for command `get`: command get missing required key rid"},
      {"get", {{"rid", -1}, {"key", "k"}}, "invalid args `rid` for command `get`: invalid value: integer `-1`, expected u32"},
      {"get", {{"rid", 4294967296u + rid}, {"key", "k"}},
       fmt::format("invalid args `rid` for command `get`: invalid value: integer `{}`, expected u32", 4294967296u + rid)},
      {"get", {{"rid", "1"}, {"key", "k"}}, R"(invalid args `rid` for command `get`: invalid type: string "1", expected u32)"},
      {"get", {{"rid", rid}, {"key", 5}}, "invalid args `key` for command `get`: invalid type: integer `5`, expected a string"},
      {"set", {{"rid", rid}, {"key", "k"}}, "invalid args `value` for command `set`: command set missing required key value"},
      {"reload", {{"rid", rid}, {"ignoreDefaults", "no"}},
       R"(invalid args `ignoreDefaults` for command `reload`: invalid type: string "no", expected a boolean)"},
      {"length", {{"rid", other}}, fmt::format("The resource id {} is invalid.", other)},
      {"save", {{"rid", rid + 1}}, fmt::format("The resource id {} is invalid.", rid + 1)},
  };
  // The texts are compared in full, since pages may see them. The handle 4294967296 + rid is 2^32
  // too large: cut to 32 bits it would be rid again and reach the open store, so the range has to
  // be checked before the conversion.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.command, c.args), c.text) << c.command << " " << c.args.dump();
  EXPECT_EQ(ok("get_store", {{"path", "s.json"}}), nullptr);  // no refused load opened it
}

TEST_F(StoreTest, ReloadReadsTheFileOverOrInsteadOfTheCache) {
  const std::string path = folder_ / "settings.json";
  ResourceId rid = load("settings.json");
  ok("set", {{"rid", rid}, {"key", "mine"}, {"value", 1}});
  // Lets the auto-save of "mine" run now. No timer is left, so a later write could only come from
  // the reloads.
  timers_->advance(1h);
  ASSERT_EQ(writes(path), 1u);
  take_events();
  spit(path, R"({"theirs": 2})");
  // A null option counts as absent. The file is laid over the cache, so "mine" survives although
  // the file lacks it.
  ok("reload", {{"rid", rid}, {"ignoreDefaults", nullptr}});
  EXPECT_EQ(ok("entries", {{"rid", rid}}).dump(), R"([["mine",1],["theirs",2]])");
  // Now the file replaces the cache and "mine" is gone.
  ok("reload", {{"rid", rid}, {"ignoreDefaults", true}});
  EXPECT_EQ(ok("entries", {{"rid", rid}}).dump(), R"([["theirs",2]])");
  // Reloading changed the entries twice without announcing a key.
  EXPECT_THAT(take_events(), IsEmpty());
  timers_->advance(1h);
  EXPECT_EQ(writes(path), 1u);  // reloading is not a change
}

TEST_F(StoreTest, ReloadReportsAMalformedOrMissingFileAndKeepsTheCache) {
  const std::string path = folder_ / "settings.json";
  // The value of "b" is missing, so the parser stops at the closing brace, the 15th character; the
  // refusal below names that column.
  spit(path, R"({"a": 1, "b": })");
  // The load tolerates the broken file and starts from the defaults, whereas an explicit reload
  // reports it.
  ResourceId rid = load("settings.json", {{"defaults", {{"d", 0}}}});
  EXPECT_EQ(refusal("reload", {{"rid", rid}}),
            "Failed to deserialize store. parse error at line 1, column 15: syntax error while parsing value - "
            "unexpected '}'; expected '[', '{', or a literal");
  // Valid JSON this time, but not an object, so it passes the parser and fails the check that
  // follows.
  spit(path, "[1]");
  EXPECT_EQ(refusal("reload", {{"rid", rid}}), "Failed to deserialize store. invalid type: sequence, expected a map");
  std::filesystem::remove(path);
  EXPECT_EQ(refusal("reload", {{"rid", rid}}), missing_file_error());
  // After three failed reloads the cache is what the load made of it. Not even the "a" that stood
  // before the syntax error was taken over.
  EXPECT_EQ(ok("entries", {{"rid", rid}}).dump(), R"([["d",0]])");
}

TEST_F(StoreTest, SavesTheExactFileBytes) {
  ResourceId empty = load("empty.json");
  ok("save", {{"rid", empty}});
  EXPECT_EQ(slurp(folder_ / "empty.json"), "{}");

  // Nothing here creates sub/dir, so the service has to make the missing folders before it can
  // write.
  ResourceId rid = load("sub/dir/settings.json");
  ok("set", {{"rid", rid}, {"key", "a"}, {"value", {1, 2}}});
  ok("set", {{"rid", rid}, {"key", "o"}, {"value", Json::parse(R"({"b":1,"a":{}})")}});
  ok("save", {{"rid", rid}});
  // Two spaces of indentation, members sorted at each level, empty objects kept on one line and no
  // newline at the end.
  EXPECT_EQ(slurp(folder_ / "sub/dir/settings.json"),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"o\": {\n    \"a\": {},\n    \"b\": 1\n  }\n}");
}

TEST_F(StoreTest, SaveReportsTheSystemsErrorText) {
  spit(folder_ / "blocker", "a file, not a folder");
  // A file stands where the folder should be. The load accepts that like a missing file; only the
  // save needs the folder.
  ResourceId rid = load("blocker/settings.json");
  EXPECT_EQ(refusal("save", {{"rid", rid}}), not_a_folder_error());
}

// The trigger after each change, with ten changes 20 ms apart.
TEST_F(StoreTest, AutoSaveDebouncesABurstOfChanges) {
  struct Case {
    // Null leaves the option out, so that the service's own default applies.
    Json auto_save;
    // Writes counted up to one millisecond before the delay after the last change runs out.
    std::size_t during_burst;
    std::size_t after_delay;
  } cases[] = {
      {nullptr, 0, 1},  // default 100 ms: one write, one delay after the last change
      {true, 0, 1},
      {250, 0, 1},
      {0, 10, 10},  // at once, every change
      {false, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = fmt::format("s{}.json", n++);
    const std::string path = folder_ / name;
    Json options = Json::object();
    if (!c.auto_save.is_null()) options["autoSave"] = c.auto_save;
    ResourceId rid = load(name, options);
    // A JSON boolean is not a number, so true and false are timed with the default 100 ms as well.
    const auto delay = c.auto_save.is_number() ? std::chrono::milliseconds(c.auto_save.get<int>()) : 100ms;
    for (int i = 0; i < 10; ++i) {
      // No step before the first change, so the burst lasts 9 * 20 = 180 ms. A 100 ms timer that
      // changes did not restart would fire in the middle of it and be counted below.
      if (i) timers_->advance(20ms);
      ok("set", {{"rid", rid}, {"key", "k"}, {"value", i}});
    }
    // Skipped for a delay of 0, where time would have to go back by 1 ms.
    if (delay > 0ms) timers_->advance(delay - 1ms);
    EXPECT_EQ(writes(path), c.during_burst) << options.dump();
    // Reaches the delay exactly: the write is due now, not a moment later.
    timers_->advance(1ms);
    EXPECT_EQ(writes(path), c.after_delay) << options.dump();
    // A long quiet time shows that no second timer was left behind by the burst.
    timers_->advance(1h);
    EXPECT_EQ(writes(path), c.after_delay) << options.dump();
  }
  // At exit every open store is saved once, even with auto-save off.
  service_->on_run_event({bridge::RunEvent::Kind::Exit});
  // Auto-save was off for this store, so the write at exit is its first.
  EXPECT_EQ(writes(folder_ / "s4.json"), 1u);
  EXPECT_EQ(slurp(folder_ / "s4.json"), "{\n  \"k\": 9\n}");
  // One write from the debounce and one from the exit, which saves even a store without unsaved
  // changes.
  EXPECT_EQ(writes(folder_ / "s0.json"), 2u);
}

TEST_F(StoreTest, SaveTakesOverAPendingTimer) {
  const std::string path = folder_ / "settings.json";
  ResourceId rid = load("settings.json");
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  // Makes sure that a timer is pending; without one the last check would prove nothing.
  ASSERT_EQ(timers_->waiting(), 1u);
  ok("save", {{"rid", rid}});
  EXPECT_EQ(writes(path), 1u);
  // Had the save left the timer running, it would write the same content a second time here.
  timers_->advance(1h);
  EXPECT_EQ(writes(path), 1u);
}

TEST_F(StoreTest, ClosingAHandleSavesAtOnceAndEndsItsRegistration) {
  const std::string path = folder_ / "settings.json";
  ResourceId rid = load("settings.json");
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  EXPECT_EQ(run_command(*resources_service_, "close", {{"rid", rid}}), Json(nullptr));
  // Time has not moved since the change, so this write comes from the close and not from the
  // timer.
  EXPECT_EQ(writes(path), 1u);
  EXPECT_EQ(slurp(path), "{\n  \"k\": 1\n}");
  // A timer left behind would later fire for a store that is already released.
  EXPECT_EQ(timers_->waiting(), 0u);
  EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), nullptr);
  EXPECT_EQ(refusal(*resources_service_, "close", {{"rid", rid}}), fmt::format("The resource id {} is invalid.", rid));
  EXPECT_NE(load("settings.json"), rid);
}

// A command still running on a store keeps it alive after a close or a
// `createNew` replaced it; its release save comes when that command ends.
TEST_F(StoreTest, ALoadAfterACloseOrReplacementIsOrderedAfterTheOldStoresReleaseSave) {
  const std::string path = folder_ / "ordered.json";
  {
    ResourceId rid = load("ordered.json");
    // Stands for a command still in progress: it holds a reference of its own, so the close below
    // cannot release the store yet.
    auto running = *service_->store(rid);
    ok("set", {{"rid", rid}, {"key", "k"}, {"value", "closed"}});
    EXPECT_EQ(run_command(*resources_service_, "close", {{"rid", rid}}), Json(nullptr));
    // Loads on another thread because the call is expected to block until this one lets go of the
    // store.
    auto reopened = std::async(std::launch::async, [&] { return load("ordered.json"); });
    // The load waits for the release save (a ready answer here read the file too early).
    EXPECT_EQ(reopened.wait_for(200ms), std::future_status::timeout);
    // Drops the last reference, which triggers the release save and lets the waiting load go on.
    running.reset();
    ResourceId again = reopened.get();
    // The value was never saved explicitly, so the new store can only have it from the release
    // save.
    EXPECT_EQ(ok("get", {{"rid", again}, {"key", "k"}}), Json::array({"closed", true}));
  }
  {
    // Two layers to unwrap: the lookup may be refused, and the path may have no open store. The
    // store reopened above is still open, so both hold a value.
    ResourceId rid = *service_->get_store(path).value();
    auto running = *service_->store(rid);
    ok("set", {{"rid", rid}, {"key", "k"}, {"value", "stale"}});
    // Replaces the store and saves a new value at once. Were this not held back, the old store's
    // release save could come later and put "stale" over "fresh".
    auto fresh = std::async(std::launch::async, [&] {
      ResourceId r = load("ordered.json", {{"createNew", true}});
      ok("set", {{"rid", r}, {"key", "k"}, {"value", "fresh"}});
      ok("save", {{"rid", r}});
    });
    EXPECT_EQ(fresh.wait_for(200ms), std::future_status::timeout);
    running.reset();
    fresh.get();
    // The replaced store's release save came first; the new store's save stands.
    EXPECT_EQ(slurp(path), "{\n  \"k\": \"fresh\"\n}");
  }
}

TEST_F(StoreTest, ReadersNeverWaitForAFileWriteOrAnEmissionNorChangesForAWrite) {
  ResourceId rid = load("busy.json", {{"autoSave", false}});
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  // Runs the same check twice, first with the command held up in its file write and then in its
  // event emission.
  for (auto hook : {&Recorder::after_writing, &Recorder::while_emitting}) {
    Latch inside, others_done;
    std::atomic<bool> others_got_through{false};
    // Parks the busy command inside the hook until the other calls are through. If one of them
    // needs a lock that the busy command holds, the wait gives up after 5 seconds and records
    // false, so the test fails instead of hanging.
    recorder_->set(hook, [&] {
      inside.open();
      others_got_through = others_done.wait(5s);
    });
    auto busy = std::async(std::launch::async, [&] {
      if (hook == &Recorder::after_writing) ok("save", {{"rid", rid}});
      else ok("set", {{"rid", rid}, {"key", "k"}, {"value", 2}});
    });
    // From here on the busy command is known to be inside the hook, so the calls below really
    // overlap with it.
    ASSERT_TRUE(inside.wait(10s));
    // The hook refers to locals of this loop pass, so it must not stay installed for later writes,
    // such as the release save at the end.
    recorder_->set(hook, nullptr);
    // The cache lock is free while the disk or the listeners are busy. (A
    // change does wait for earlier emissions, which keeps events in order.)
    EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "k"}}), true);
    // Only in the round with the file write: during an emission this change would wait for the
    // very event that the hook is holding up.
    if (hook == &Recorder::after_writing) ok("set", {{"rid", rid}, {"key", "other"}, {"value", 3}});
    others_done.open();
    // Waits for the busy command to end, after which the flag has its final value.
    busy.get();
    EXPECT_TRUE(others_got_through);
  }
}

TEST_F(StoreTest, ExitSavesEveryOpenStoreAndLogsEachFailure) {
  spit(folder_ / "blocker", "");
  ResourceId good = load("good.json", {{"autoSave", false}});
  ResourceId bad = load("blocker/bad.json");
  // Leaves the failing store with an unsaved change; the load itself passed because it does not
  // need the folder.
  ok("set", {{"rid", bad}, {"key", "k"}, {"value", 1}});
  (void)good;
  service_->on_run_event({bridge::RunEvent::Kind::Exit});
  // The failing store did not keep this one from being saved, and it is written although nothing
  // was ever set in it.
  EXPECT_EQ(slurp(folder_ / "good.json"), "{}");
  // Exactly one line per failed store. The path is joined before the text is put together, since /
  // binds tighter than +.
  EXPECT_THAT(log(), ElementsAre("failed to save store " + folder_ / "blocker/bad.json" +
                                 " with error " + not_a_folder_error()));
}

TEST_F(StoreTest, DebouncesOnTheRealTimerThread) {
  // Replaces the fixture's service by one without the manual timer, so real time decides when the
  // save runs.
  make_service(nullptr);
  const std::string path = folder_ / "settings.json";
  ResourceId rid = load("settings.json");
  // Changes go straight to the store here, which keeps the command handling out of the measured
  // times.
  auto store = *service_->store(rid);
  std::chrono::steady_clock::time_point last_change;
  std::chrono::steady_clock::duration longest_gap{};
  for (int i = 0; i < 10; ++i) {
    if (i) std::this_thread::sleep_for(20ms);  // the burst's pacing, not a wait for a result
    const auto now = std::chrono::steady_clock::now();
    if (i) longest_gap = std::max(longest_gap, now - last_change);
    // Taken before the change itself, so the delay measured from it can only come out longer than
    // the real one, and the 100 ms below is a true lower bound.
    last_change = now;
    store->set("k", i);
  }
  // Waits for a write no older than the last change; one that slipped into the burst on a slow
  // machine does not end the wait.
  ASSERT_TRUE(wait_for_writes(path, [&](const auto& times) { return times.back() >= last_change; }));
  EXPECT_GE(write_times(path).back() - last_change, 100ms);
  // The write used up the timer, so nothing more is due.
  EXPECT_FALSE(store->save_pending());
  EXPECT_EQ(slurp(path), "{\n  \"k\": 9\n}");
  // Only a machine that stalled this thread for most of a delay could have let
  // the timer fire inside the burst.
  if (longest_gap < 80ms) {
    // The ten changes span about 180 ms, longer than one delay, so a single write shows that each
    // change restarted the timer.
    EXPECT_EQ(writes(path), 1u);
  }
}

}  // namespace
}  // namespace bw::services::store::testing
