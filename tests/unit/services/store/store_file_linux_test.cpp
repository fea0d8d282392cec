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

TEST(StoreFile, ANewFileGetsTheUsualModeLessTheUmask) {
  TempFolder folder;
  const mode_t old_umask = ::umask(027);
  auto written = replace_file(folder / "a/b/settings.json", "{}");
  ::umask(old_umask);
  ASSERT_TRUE(written) << written.error().message;
  struct stat st {};
  ASSERT_EQ(::stat((folder / "a/b/settings.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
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
  small.rlim_cur = 4096;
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
