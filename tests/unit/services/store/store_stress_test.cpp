/*
 * Sets four threads loose on three store files and checks that they all finish, that every
 * operation was counted, and that the files match the caches afterwards. Each turn looks up a
 * handle by path, loads a store if there is none, and otherwise picks one command at random.
 * Another thread may close or replace the store between the lookup and the command, so refusals
 * are normal and are counted like successes. The comparison with the disk comes after the join,
 * because it needs a state that no thread is still changing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "services/store/store_file.hpp"
#include "store_fixture.hpp"

namespace bw::services::store::testing {
namespace {

using namespace std::chrono_literals;

// Loads, changes, reads, saves, reloads, closes, replaces and the exit hook, all
// at once on a few files, with real timers. Run under ThreadSanitizer it also
// shows that the locks are taken in an order without cycles.
TEST_F(StoreTest, ConcurrentCommandsNeitherRaceNorDeadlock) {
  make_service(nullptr);
  constexpr int kThreads = 4;
  constexpr int kOperations = 3000;
  const char* paths[] = {"p0.json", "p1.json", "nested/p2.json"};

  std::mutex finished_mutex;
  std::condition_variable finished_cv;
  int finished = 0;
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Seeding with the thread's number repeats the same picks on each run, though how the
      // threads interleave still varies.
      std::mt19937 random(static_cast<unsigned>(t));
      auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
      for (int i = 0; i < kOperations; ++i) {
        const char* path = paths[pick(3)];
        Json rid = nullptr;
        if (auto found = run_command(*service_, "get_store", {{"path", path}}); found) rid = *found;
        // About one turn in fifty loads a path that may already be open, so that createNew also
        // gets to replace live stores.
        if (rid.is_null() || pick(50) == 0) {
          Json options = Json::object();
          // The 0 saves within the change itself, while 1 lets timers fire in the midst of other
          // commands.
          const Json auto_saves[] = {nullptr, 0, 1, false};
          options["autoSave"] = auto_saves[pick(4)];
          options["createNew"] = pick(10) == 0;
          options["defaults"] = {{"d", t}};
          if (auto loaded = run_command(*service_, "load", {{"path", path}, {"options", options}}); loaded) rid = *loaded;
          // The continue skips the count at the end of the loop, so each turn counts once and the
          // total is 4 * 3000 = 12000.
          ++answered;
          continue;
        }
        const std::string key = "k" + std::to_string(pick(8));
        Result<Json> answer = fail("");
        // Of the 14 picks four are sets, which keeps changes frequent; 12 and 13 fall through to
        // length.
        switch (pick(14)) {
          case 0: case 1: case 2: case 3:
            answer = run_command(*service_, "set", {{"rid", rid}, {"key", key}, {"value", {{"t", t}, {"i", i}}}});
            break;
          case 4: answer = run_command(*service_, "get", {{"rid", rid}, {"key", key}}); break;
          case 5: answer = run_command(*service_, "delete", {{"rid", rid}, {"key", key}}); break;
          case 6: answer = run_command(*service_, "entries", {{"rid", rid}}); break;
          case 7: answer = run_command(*service_, pick(2) ? "clear" : "reset", {{"rid", rid}}); break;
          case 8: answer = run_command(*service_, "save", {{"rid", rid}}); break;
          case 9: answer = run_command(*service_, "reload", {{"rid", rid}, {"ignoreDefaults", pick(2) == 0}}); break;
          case 10: answer = run_command(*resources_service_, "close", {{"rid", rid}}); break;
          case 11: service_->on_run_event({bridge::RunEvent::Kind::Exit}); break;
          default: answer = run_command(*service_, "length", {{"rid", rid}}); break;
        }
        ++answered;
      }
      {
        std::lock_guard lock(finished_mutex);
        ++finished;
      }
      finished_cv.notify_all();
    });
  }
  {
    std::unique_lock lock(finished_mutex);
    if (!finished_cv.wait_for(lock, 120s, [&] { return finished == kThreads; })) {
      // Threads stuck on each other's locks cannot be joined; stop here.
      std::fprintf(stderr, "deadlock: %d of %d threads finished\n", finished, kThreads);
      std::abort();
    }
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), kThreads * kOperations);

  // Every store still registered is live, and once saved its file is its cache.
  service_->on_run_event({bridge::RunEvent::Kind::Exit});
  for (const char* path : paths) {
    auto rid = service_->get_store(path);
    ASSERT_TRUE(rid);
    // A path whose last store was closed has no cache to compare its file with.
    if (!*rid) continue;
    auto store = service_->store(**rid);
    ASSERT_TRUE(store) << path;
    Json cache = Json::object();
    // Each entry is a key and value pair; putting them back into one object lets serialize_store
    // produce the text a save would write.
    for (const auto& entry : (*store)->entries()) cache[entry[0].get<std::string>()] = entry[1];
    EXPECT_EQ(read_file(folder_ / path), serialize_store(cache)) << path;
  }
}

}  // namespace
}  // namespace bw::services::store::testing
