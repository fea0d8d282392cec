/*
 * Drives replace_file through Windows' own cases: mixed separators, names outside ASCII, a path
 * relative to the current folder, a file that is held open, and a symbolic link. Paths are UTF-8
 * strings, passed through widen wherever a test calls the system itself. The current folder and
 * the open handle are given back before any result is asserted, because a failed ASSERT returns at
 * once and TempFolder could not remove a folder still in use.
 */
#include <windows.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/wide.hpp"
#include "services/store/store_file.hpp"
#include "store_fixture.hpp"

namespace bw::services::store::testing {
namespace {

namespace fs = std::filesystem;

TEST(StoreFile, ReplacesAFileAndCreatesMissingFoldersLeavingNoTemporaryFile) {
  TempFolder folder;
  ASSERT_TRUE(replace_file(folder / "settings.json", "old"));
  auto written = replace_file(folder / "settings.json", "new");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(slurp(folder / "settings.json"), "new");

  // Both separators, and a name that is not ASCII.
  written = replace_file(folder.path() + "\\a/b\\r\xC3\xA9glages.json", "{}");
  ASSERT_TRUE(written) << written.error().message;
  // C3 A9 is é in UTF-8. The hex escape ends only because g is no hex digit; a letter from a to f
  // there would be read as part of it.
  EXPECT_EQ(slurp(folder / "a/b/r\xC3\xA9glages.json"), "{}");
  auto read = read_file(folder / "a/b/r\xC3\xA9glages.json");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, "{}");
  EXPECT_THAT(folder_entries(folder.path()), ::testing::ElementsAre("a", "settings.json"));
}

TEST(StoreFile, ReplacesAFileNamedRelativeToTheCurrentFolder) {
  TempFolder folder;
  wchar_t saved[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
  // The current folder belongs to the whole process, so it is restored straight after the one call
  // that needs it.
  ASSERT_TRUE(SetCurrentDirectoryW(widen(folder.path()).c_str()));
  auto written = replace_file("settings.json", "here");
  SetCurrentDirectoryW(saved);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(slurp(folder / "settings.json"), "here");
}

// Another program holding the file open without sharing its deletion (an
// editor, a virus scanner) makes the replacement fail: the old file stays whole.
TEST(StoreFile, KeepsTheOldFileWholeWhenAnotherProgramHoldsIt) {
  TempFolder folder;
  const std::string path = folder / "settings.json";
  ASSERT_TRUE(replace_file(path, "{\n  \"old\": true\n}"));
  // FILE_SHARE_READ alone lets others read the file but not write, rename or delete it while this
  // handle is open.
  HANDLE held = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto written = replace_file(path, std::string(100000, 'x'));
  CloseHandle(held);
  ASSERT_FALSE(written);
  // The message text depends on the system's language, so only the code is compared; 5 is access
  // denied.
  EXPECT_THAT(written.error().message, ::testing::EndsWith("(os error 5)"));
  EXPECT_EQ(slurp(path), "{\n  \"old\": true\n}");
  EXPECT_THAT(folder_entries(folder.path()), ::testing::ElementsAre("settings.json"));
}

TEST(StoreFile, ReplacingThroughALinkKeepsTheLink) {
  TempFolder folder;
  const std::string path = folder / "settings.json";
  ASSERT_TRUE(replace_file(path, "old"));
  // The flag lets an account without administrator rights make links where developer mode is on;
  // elsewhere the test is skipped, not failed.
  if (!CreateSymbolicLinkW(widen(folder / "link.json").c_str(), widen(path).c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "this account may not create symbolic links (error " << GetLastError() << ")";
  }
  const auto is_link = [&] {
    // This reads the attributes of the link itself, not of its target. The failure value has every
    // bit set, so without the first comparison a missing link would count as one.
    const DWORD attributes = GetFileAttributesW(widen(folder / "link.json").c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  // Checked before the replacement, so that a failure of the same check afterwards can only come
  // from replace_file.
  if (!is_link()) GTEST_SKIP() << "the system made the link but does not report it as one (Wine 8)";
  auto written = replace_file(folder / "link.json", "through the link");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_TRUE(is_link());
  EXPECT_EQ(slurp(path), "through the link");
  EXPECT_THAT(folder_entries(folder.path()), ::testing::ElementsAre("link.json", "settings.json"));
}

}  // namespace
}  // namespace bw::services::store::testing
