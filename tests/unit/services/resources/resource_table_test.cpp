/*
 * Checks a table that hands out numeric ids for shared objects, and the service that empties it
 * through its close command and window events. Service tests send the command through close(),
 * which turns the bridge response back into a Result. Probe objects write into a log owned by the
 * test, so the order of hook and destructor, and the table size at both moments, can be compared
 * afterwards.
 */
#include <gtest/gtest.h>

#include <deque>

#include "bridge/call.hpp"
#include "tests/unit/bridge/fakes.hpp"
#include "services/resources/resource_table.hpp"
#include "services/resources/resources_service.hpp"

namespace bw::services::resources {
namespace {

struct Image : Resource {};
struct Menu : Resource {};

// Records its close hook and its release, and looks the table up from both, which
// would deadlock if either ran under the table's lock.
struct Probe : Resource {
  Probe(ResourceTable& table, std::vector<std::string>& log) : table(table), log(log) {}
  // Reads the size during destruction, so the log shows whether the entry had already left the
  // table.
  ~Probe() override { log.push_back("released, " + std::to_string(table.size()) + " left"); }
  void on_close(ResourceId rid) override { log.push_back("closed " + std::to_string(rid) + ", " + std::to_string(table.size()) + " left"); }
  ResourceTable& table;
  std::vector<std::string>& log;
};

// An error response must carry a JSON string, which becomes the failure message; a successful
// close parses to JSON null.
Result<Json> close(ResourcesService& service, Json args) {
  bridge::Response response = bridge::testing::run_command(service, "close", std::move(args));
  if (response.kind == bridge::Response::Kind::Error) return fail(response.error.get<std::string>());
  return Json::parse(response.json_text);
}

TEST(ResourceTable, DrawsAnotherIdWhileTheDrawnOneIsInUse) {
  // The first add takes 7; the second draws 7 twice, finds it in use and settles on 9. A fifth
  // draw would read the front of an empty deque.
  std::deque<ResourceId> draws = {7, 7, 7, 9};
  ResourceTable table([&] {
    ResourceId next = draws.front();
    draws.pop_front();
    return next;
  });
  EXPECT_EQ(table.add(std::make_shared<Image>()), 7u);
  EXPECT_EQ(table.add(std::make_shared<Image>()), 9u);
  EXPECT_TRUE(draws.empty());
}

TEST(ResourceTable, AnswersAnIdOnlyForItsOwnKind) {
  ResourceTable table;
  auto image = std::make_shared<Image>();
  ResourceId rid = table.add(image);
  EXPECT_EQ(table.get<Image>(rid), image);
  EXPECT_EQ(table.get<Resource>(rid), image);
  auto as_menu = table.get<Menu>(rid);
  ASSERT_FALSE(as_menu);
  EXPECT_EQ(as_menu.error().message, "The resource id " + std::to_string(rid) + " is invalid.");
  // A take of the wrong kind must leave the entry in place, hence the size is still 1.
  EXPECT_FALSE(table.take<Menu>(rid));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.take<Image>(rid), image);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.get<Image>(rid));
}

TEST(ResourceTable, CloseRunsTheHookAndReleasesTheObjectOutsideTheLock) {
  std::vector<std::string> log;
  auto table = std::make_shared<ResourceTable>();
  ResourceId rid = table->add(std::make_shared<Probe>(*table, log));
  ResourcesService service(table);
  EXPECT_EQ(close(service, {{"rid", rid}}), Json(nullptr));
  // Both entries say 0 left: the id is gone before the hook runs, and the hook runs before the
  // object is released.
  EXPECT_EQ(log, (std::vector<std::string>{"closed " + std::to_string(rid) + ", 0 left", "released, 0 left"}));
}

TEST(ResourcesService, ClosesWhatWasMadeForAWebViewWhenItsWindowGoesAndNothingElse) {
  std::vector<std::string> log;
  auto table = std::make_shared<ResourceTable>();
  ResourcesService service(table);
  ResourceId mine = table->add(std::make_shared<Probe>(*table, log), "main");
  ResourceId theirs = table->add(std::make_shared<Image>(), "other");
  ResourceId unowned = table->add(std::make_shared<Menu>());
  ResourceId closed = table->add(std::make_shared<Image>(), "main");
  // Closed by hand first, so the window event later meets an owner with one id already gone.
  ASSERT_TRUE(table->close(closed));
  const bridge::RunEvent resized{bridge::RunEvent::Kind::Window, "main", "bridge://resize", nullptr};
  const bridge::RunEvent destroyed{bridge::RunEvent::Kind::Window, "main", "bridge://destroyed", nullptr};
  service.on_run_event(resized);
  EXPECT_EQ(table->size(), 3u);
  service.on_run_event(destroyed);
  // Three entries remained; closing the one still owned by "main" leaves the other window's and
  // the unowned one.
  EXPECT_EQ(log, (std::vector<std::string>{"closed " + std::to_string(mine) + ", 2 left", "released, 2 left"}));
  EXPECT_TRUE(table->get<Image>(theirs));
  EXPECT_TRUE(table->get<Menu>(unowned));
  // A repeated event for the same label finds nothing more to close.
  service.on_run_event(destroyed);
  EXPECT_EQ(table->size(), 2u);
}

TEST(ResourcesService, RefusesIdsThatNameNothing) {
  auto table = std::make_shared<ResourceTable>([] { return 42u; });
  ResourcesService service(table);
  // 4294967338 is 2^32 + 42, so cutting it to 32 bits would give the valid-looking id 42; it has
  // to be refused instead.
  struct Case {
    Json args;
    std::string text;
  } cases[] = {
      {{{"rid", 42}}, "The resource id 42 is invalid."},
      {Json::object(), "invalid args `rid` for command `close`: command close missing required key rid"},
      {{{"rid", 1.5}}, "invalid args `rid` for command `close`: invalid type: floating point `1.5`, expected u32"},
      {{{"rid", 4294967338u}}, "invalid args `rid` for command `close`: invalid value: integer `4294967338`, expected u32"},
  };
  ASSERT_EQ(table->add(std::make_shared<Image>()), 42u);
  ASSERT_TRUE(close(service, {{"rid", 42}}));
  for (const auto& c : cases) {
    auto answer = close(service, c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error().message, c.text);
  }
}

}  // namespace
}  // namespace bw::services::resources
