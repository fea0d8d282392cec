// A child saves a 1 MB store again and again, alternating two contents, and is
// killed at a random moment; the file must always hold one of them whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "crash_child.hpp"
#include "store_fixture.hpp"

namespace bw::services::store::testing {
namespace {

TEST(StoreCrash, AKilledSaveLeavesOneCompleteContent) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a test of crash atomicity, not of threads; ThreadSanitizer only slows the child tenfold";
#endif
  ASSERT_TRUE(CrashChild::built()) << CrashChild::program() << " is missing: build the target store_crash_child";
  TempFolder folder;
  const std::string path = folder / "settings.json";
  const std::string expected = folder / "expected";
  std::filesystem::create_directory(expected);

  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::string contents[2];
  int seen[2] = {0, 0};
  int interrupted_writes = 0;

  for (int round = 0; round < kCrashRounds; ++round) {
    CrashChild child(path, expected);
    ASSERT_TRUE(child.started()) << "round " << round;
    const auto ready = child.ready_line(std::chrono::seconds(30));
    if (ready && ready->starts_with("ready ")) {
      // Anywhere within the next three saves or so, whatever this machine's speed.
      const long save_us = std::max(1000L, std::stol(ready->substr(6)));
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, 3 * save_us)(random)));
    }
    const bool killed = child.kill();
    ASSERT_TRUE(ready) << "round " << round << ": the child did not get ready";
    ASSERT_TRUE(killed) << "round " << round << ": the child ended by itself";

    if (round == 0) {
      contents[0] = slurp(expected + "/a.json");
      contents[1] = slurp(expected + "/b.json");
      ASSERT_GT(contents[0].size(), 1000000u);
    }
    const std::string now = slurp(path);
    if (now == contents[0]) ++seen[0];
    else if (now == contents[1]) ++seen[1];
    else FAIL() << "round " << round << ": the file holds " << now.size() << " bytes of neither content";

    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path().filename().string().starts_with(".settings.json.tmp-")) {
        ++interrupted_writes;
        std::filesystem::remove(entry.path());
      }
    }
  }
  // Kills landed at different points of the save cycle.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  ::testing::Test::RecordProperty("interrupted_writes", interrupted_writes);
}

}  // namespace
}  // namespace bw::services::store::testing
