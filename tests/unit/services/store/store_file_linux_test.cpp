/*
 * Drives replace_file through what a Linux file carries besides its bytes: mode bits, links, the
 * umask and a size limit. Each test works in a TempFolder of its own and reads the result back
 * with slurp and stat. The umask, the size limit and the signal handler belong to the whole
 * process, so they are put back right after the call and before its result is asserted, since a
 * failed ASSERT leaves the test at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/store/store_file.hpp"
#include "store_fixture.hpp"

namespace bw::services::store::testing {
namespace {

namespace fs = std::filesystem;

TEST(StoreFile, ReplacingKeepsTheOldFilesModeAndFollowsLinks) {
  TempFolder folder;
  const std::string path = folder / "settings.json";
  ASSERT_TRUE(replace_file(path, "old"));
  // 0640 differs from the 0600 a new file gets, so finding it afterwards shows that the mode was
  // carried over.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(replace_file(path, "new"));
  EXPECT_EQ(slurp(path), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::create_symlink(path, folder / "link.json");
  ASSERT_TRUE(replace_file(folder / "link.json", "through the link"));
  EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
  EXPECT_EQ(slurp(path), "through the link");
  EXPECT_THAT(folder_entries(folder.path()), ::testing::ElementsAre("link.json", "settings.json"));
}

// A store and the folders made for it are the user's alone, whatever the umask
// (the usual 022 would let everyone read them); folders that exist keep theirs.
TEST(StoreFile, ANewFileAndItsNewFoldersAreTheUsersAloneWhateverTheUmask) {
  for (mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
    TempFolder folder;
    // chmod ignores the umask, so this folder starts at exactly 0755 for the last check below.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const mode_t old_umask = ::umask(mask);
    auto written = replace_file(folder / "a/b/settings.json", "{}");
    ::umask(old_umask);
    ASSERT_TRUE(written) << written.error().message;
    auto mode = [&](const std::string& path) {
      struct stat st {};
      EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
      return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(folder / "a/b/settings.json"), 0600u) << "umask " << mask;
    EXPECT_EQ(mode(folder / "a/b"), 0700u) << "umask " << mask;
    EXPECT_EQ(mode(folder / "a"), 0700u) << "umask " << mask;
    EXPECT_EQ(mode(folder.path()), 0755u) << "umask " << mask;
  }
}

// A write that fails halfway, as on a full disk. The file-size limit stops root
// too, unlike permission bits.
TEST(StoreFile, KeepsTheOldFileWholeWhenAWriteFails) {
  TempFolder folder;
  const std::string path = folder / "settings.json";
  ASSERT_TRUE(replace_file(path, "{\n  \"old\": true\n}"));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit drops, so it can be raised again without privileges. The 100000 bytes
  // below cross 4096 partway.
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with error 27 instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = replace_file(path, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "File too large (os error 27)");
  EXPECT_EQ(slurp(path), "{\n  \"old\": true\n}");
  EXPECT_THAT(folder_entries(folder.path()), ::testing::ElementsAre("settings.json"));
}

}  // namespace
}  // namespace bw::services::store::testing
