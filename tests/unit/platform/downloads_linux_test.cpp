/*
 * Claims a name held by a symbolic link to a missing target and expects the next numbered name,
 * with the target still absent.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/downloads.hpp"

namespace bw::platform {
namespace {

namespace fs = std::filesystem;

TEST(DownloadFolderLinks, ADanglingLinkIsTakenAndNeverFollowed) {
  const fs::path dir = fs::temp_directory_path() / ("bw-downloads-links-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The target does not exist, so fs::exists on notes.txt reports false although the link occupies
  // the name.
  fs::create_symlink(dir / "elsewhere.txt", dir / "notes.txt");
  auto claimed = claim_download_file(dir.string(), "notes.txt");
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->path, (dir / "notes (1).txt").string());
  EXPECT_FALSE(fs::exists(dir / "elsewhere.txt"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace bw::platform
