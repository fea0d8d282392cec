/*
 * Covers the way from a suggested name to a claimed file: the name is cleaned and shortened,
 * numbered when it is taken, and created in the folder. The name functions are checked on strings
 * alone. The folder tests share a fixture that gives each its own directory and look at the disk
 * as well as the returned path, because a claim creates the file.
 */
#include "platform/downloads.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace bw::platform {
namespace {

namespace fs = std::filesystem;

TEST(DownloadNames, SuggestedNamesAreMadeSafe) {
  struct Case {
    std::string suggested, safe;
  };
  // Leading dots and spaces are dropped, separators become underscores, and control characters
  // vanish without a replacement. So ../../etc/passwd loses its first two dots and its three
  // slashes turn into _.._etc_passwd. A name with nothing left becomes download.
  const Case cases[] = {
      {"report.csv", "report.csv"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"a/b\\c.txt", "a_b_c.txt"},
      {".bashrc", "bashrc"},
      {"...hidden.txt", "hidden.txt"},
      {" . name.txt", "name.txt"},
      {"tab\there\x7f\n.txt", "tabhere.txt"},
      {"trailing. . ", "trailing"},
      {"", "download"},
      {"..", "download"},
      {"\x01\x02", "download"},
      {"r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.safe) << c.suggested;
}

TEST(DownloadNames, ALongNameIsCutOnACharacterBoundaryAndKeepsItsExtension) {
  std::string stem;
  for (int i = 0; i < 150; ++i) stem += "\xc3\xa9";  // 300 bytes of two-byte characters
  std::string name = safe_download_name(stem + ".tar");
  EXPECT_LE(name.size(), kDownloadNameLimit);
  EXPECT_TRUE(name.ends_with("\xc3\xa9.tar")) << name;
  // 98 whole two-byte characters make 196 bytes and .tar adds 4. An odd number of stem bytes would
  // mean a character cut in half.
  EXPECT_EQ(name.size(), 196u + 4u);

  // An "extension" that is most of the name is cut with it.
  std::string odd = "a." + std::string(300, 'x');
  EXPECT_EQ(safe_download_name(odd).size(), kDownloadNameLimit);
}

TEST(DownloadNames, NumberedNamesGoBeforeTheExtension) {
  EXPECT_EQ(numbered_download_name("report.csv", 0), "report.csv");
  EXPECT_EQ(numbered_download_name("report.csv", 1), "report (1).csv");
  EXPECT_EQ(numbered_download_name("report.csv", 12), "report (12).csv");
  EXPECT_EQ(numbered_download_name("README", 2), "README (2)");
  // Only the last dot counts, so the number lands between .tar and .gz.
  EXPECT_EQ(numbered_download_name("archive.tar.gz", 1), "archive.tar (1).gz");
}

class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side out of each other's folders.
    dir_ = fs::temp_directory_path() / ("bw-downloads-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers without creating the folder, so that a claim has to create it.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

TEST_F(DownloadFolder, ClaimsTheFirstFreeNameAndCreatesTheFolder) {
  auto first = claim_download_file(dir_.string(), "report.csv");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->path, (dir_ / "report.csv").string());
  auto second = claim_download_file(dir_.string(), "report.csv");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, (dir_ / "report (1).csv").string());
  EXPECT_TRUE(fs::exists(dir_ / "report.csv"));
}

TEST_F(DownloadFolder, NeverOpensAnExistingFile) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "notes.txt") << "the user's";
  auto claimed = claim_download_file(dir_.string(), "notes.txt");
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->path, (dir_ / "notes (1).txt").string());
  EXPECT_EQ(read(dir_ / "notes.txt"), "the user's");
}

TEST_F(DownloadFolder, DownloadsAtOnceNeverShareAName) {
  constexpr int kThreads = 8;
  std::vector<std::string> paths(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread writes only its own element, so no lock is needed. A failed claim leaves an
      // empty string, which the last check reports.
      auto c = claim_download_file(dir_.string(), "same.bin");
      if (c) paths[i] = c->path;
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> unique(paths.begin(), paths.end());
  EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads));
  EXPECT_FALSE(unique.contains(""));
}

TEST_F(DownloadFolder, ReleasingRemovesOnlyTheFileThisDownloadCreated) {
  auto claimed = claim_download_file(dir_.string(), "a.txt");
  ASSERT_TRUE(claimed);
  release_claimed_file(*claimed);
  EXPECT_FALSE(fs::exists(dir_ / "a.txt"));

  // Someone else's file now at the claimed name stays.
  auto again = claim_download_file(dir_.string(), "b.txt");
  ASSERT_TRUE(again);
  std::ofstream(dir_ / "other") << "someone else's";
  // The rename puts a different file under the claimed name. A release that went by the path alone
  // would delete it.
  fs::rename(dir_ / "other", dir_ / "b.txt");
  release_claimed_file(*again);
  EXPECT_EQ(read(dir_ / "b.txt"), "someone else's");
}

TEST_F(DownloadFolder, AFolderThatCannotBeCreatedIsTheSystemsError) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  // A regular file stands where a parent folder is needed, so creation fails whatever rights the
  // test runs with.
  auto claimed = claim_download_file((dir_ / "file" / "sub").string(), "a.txt");
  ASSERT_FALSE(claimed);
  EXPECT_NE(claimed.error().message.find("(os error"), std::string::npos) << claimed.error().message;
}

}  // namespace
}  // namespace bw::platform
