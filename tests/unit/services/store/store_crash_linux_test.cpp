/*
 * Kills a saving process at random moments and checks that the store file is whole afterwards.
 * Each round spawns the child with its standard output on a pipe, waits for its "ready" line,
 * sleeps for a random part of a few save cycles, kills and reaps it, and only then reads the file.
 * The line carries the child's save time in microseconds, which scales the sleep. The file is
 * compared with two reference texts that the first round reads from the folder of expected
 * contents.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "store_fixture.hpp"

extern char** environ;

namespace bw::services::store::testing {
namespace {

// A file that cannot be opened reads as an empty string, so a store file that has vanished shows
// up as a content of 0 bytes.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads from `fd` until a line arrives or `timeout` passes.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so a line that arrives in several pieces shares one timeout
  // instead of starting it anew with each piece.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string seen;
  while (seen.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the remaining time decides
    // whether to go on.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // Zero means that the write end is closed, as when the child has died; no line can follow.
    if (n <= 0) return std::nullopt;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen.substr(0, seen.find('\n'));
}

// A child saves a 1 MB store again and again, alternating two contents, and is
// killed at a random moment; the file must always hold one of them whole.
TEST(StoreCrash, AKilledSaveLeavesOneCompleteContent) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a test of crash atomicity, not of threads; ThreadSanitizer only slows the child tenfold";
#endif
  const std::string child = std::string(BW_BINARY_DIR) + "/tests/store_crash_child";
  ASSERT_EQ(::access(child.c_str(), X_OK), 0) << child << " is missing: build the target store_crash_child";
  TempFolder folder;
  const std::string path = folder / "settings.json";
  const std::string expected = folder / "expected";
  std::filesystem::create_directory(expected);

  const auto seed = std::random_device{}();
  // Prints the seed with a failure, so the same sequence of delays can be tried again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::string contents[2];
  int seen[2] = {0, 0};
  int interrupted_writes = 0;

  for (int round = 0; round < 200; ++round) {
    int out[2];
    // Both pipe ends close in the child at exec. The copy that dup2 puts on standard output does
    // not inherit the flag and stays open.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const char* argv[] = {child.c_str(), path.c_str(), expected.c_str(), nullptr};
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, child.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);
    // The parent has closed its own write end by now, so a child that dies early ends the read at
    // once instead of using up the 30 seconds.
    const auto ready = read_line(out[0], std::chrono::seconds(30));
    ::close(out[0]);
    if (ready && ready->starts_with("ready ")) {
      // Anywhere within the next three saves or so, whatever this machine's speed.
      const long save_us = std::max(1000L, std::stol(ready->substr(6)));
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, 3 * save_us)(random)));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    // Reaping comes before the checks below, so a failed round leaves no child behind and nothing
    // writes to the file while it is read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(ready) << "round " << round << ": the child did not get ready";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round << ": the child ended by itself";

    if (round == 0) {
      // Later rounds compare with these texts too, so the child must produce the same two contents
      // on every start.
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
        // A killed save may leave its temporary file behind. That is allowed, so the number is
        // only reported, and the file is removed so that the next round does not count it again.
        ++interrupted_writes;
        std::filesystem::remove(entry.path());
      }
    }
  }
  // Kills landed at different points of the save cycle.
  EXPECT_GT(seen[0], 0);
  // Seeing both contents shows that the child really was alternating, not merely leaving one
  // untouched file in place.
  EXPECT_GT(seen[1], 0);
  ::testing::Test::RecordProperty("interrupted_writes", interrupted_writes);
}

}  // namespace
}  // namespace bw::services::store::testing
