/*
 * Checks that PermissionChoices keeps permission answers in a JSON file and that a later object
 * built on the same path reads them back. The fixture gives each test its own path under the
 * temporary directory. A closed scope stands for the end of one run and a second object for the
 * next, and the raw file text is compared where its layout matters. Damaged content and a path
 * that cannot be written are covered as well.
 */
#include "app/permission_choices.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace bw::app {
namespace {

namespace fs = std::filesystem;
using platform::PermissionAnswer;
using platform::PermissionKind;

class PermissionChoicesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bw-permissions-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Nothing creates the directory here, so a test starts without file or folder; those that
    // place a file first call create_directories themselves.
    fs::remove_all(dir_);
    path_ = (dir_ / PermissionChoices::kFileName).string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string text() const {
    // A missing file reads as an empty string, because a stream that failed to open yields no
    // characters.
    std::ifstream in(path_);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(PermissionChoicesFile, AnAnswerIsKeptPerOriginAndKindForTheNextRun) {
  {
    PermissionChoices choices(path_);
    EXPECT_EQ(choices.recall("https://a.example", PermissionKind::Location), std::nullopt);
    choices.remember("https://a.example", PermissionKind::Location, PermissionAnswer::Allow);
    choices.remember("https://a.example", PermissionKind::Camera, PermissionAnswer::Deny);
    choices.remember("http://b.example:8080", PermissionKind::Location, PermissionAnswer::Deny);
  }
  // The file is in name order, not in the order answered: "http:" sorts before "https" since ':'
  // is below 's', and camera comes before location.
  EXPECT_EQ(text(),
            "{\n"
            "  \"http://b.example:8080\": {\n    \"location\": \"deny\"\n  },\n"
            "  \"https://a.example\": {\n    \"camera\": \"deny\",\n    \"location\": \"allow\"\n  }\n"
            "}\n");
  PermissionChoices next_run(path_);
  EXPECT_EQ(next_run.recall("https://a.example", PermissionKind::Location), PermissionAnswer::Allow);
  EXPECT_EQ(next_run.recall("https://a.example", PermissionKind::Camera), PermissionAnswer::Deny);
  EXPECT_EQ(next_run.recall("https://a.example", PermissionKind::Microphone), std::nullopt);
  EXPECT_EQ(next_run.recall("http://b.example:8080", PermissionKind::Location), PermissionAnswer::Deny);
  EXPECT_EQ(next_run.recall("https://b.example", PermissionKind::Location), std::nullopt);
}

TEST_F(PermissionChoicesFile, AChangedOrForgottenAnswerIsKeptForTheNextRun) {
  using K = PermissionKind;
  using A = PermissionAnswer;
  using List = std::vector<std::pair<K, A>>;
  const std::string origin = "https://a.example";
  {
    PermissionChoices choices(path_);
    choices.remember(origin, K::Camera, A::Deny);
    choices.remember(origin, K::Location, A::Deny);
    choices.remember("https://b.example", K::Location, A::Allow);
    // Location is listed first although Camera was answered first and also sorts first in the
    // file.
    EXPECT_EQ(choices.remembered(origin), (List{{K::Location, A::Deny}, {K::Camera, A::Deny}}));
    choices.remember(origin, K::Location, A::Allow);
    choices.forget(origin, K::Camera);
    choices.forget(origin, K::Microphone);     // never answered
    choices.forget("https://c.example", K::Camera);
  }
  PermissionChoices next_run(path_);
  EXPECT_EQ(next_run.remembered(origin), (List{{K::Location, A::Allow}}));
  EXPECT_EQ(next_run.recall(origin, K::Camera), std::nullopt);
  // With its last answer gone, the origin must leave the file too; the text below has no empty
  // object for it.
  next_run.forget(origin, K::Location);
  EXPECT_EQ(PermissionChoices(path_).remembered(origin), List{});
  EXPECT_EQ(text(), "{\n  \"https://b.example\": {\n    \"location\": \"allow\"\n  }\n}\n");
}

TEST_F(PermissionChoicesFile, ADamagedFileIsSetAsideAndReplacedByTheNextAnswer) {
  const char* damaged[] = {"{\"https://a.example\": {\"location\": \"allow\"", "[1, 2]",
                           "{\"https://a.example\": {\"location\": true, \"gps\": \"allow\"}, \"x\": 3}"};
  for (const char* content : damaged) {
    fs::create_directories(dir_);
    // Opening truncates what the previous pass left, and the temporary stream closes at the end of
    // this statement, before the path is read.
    std::ofstream(path_) << content;
    PermissionChoices choices(path_);
    EXPECT_EQ(choices.recall("https://a.example", PermissionKind::Location), std::nullopt) << content;
    choices.remember("https://a.example", PermissionKind::Camera, PermissionAnswer::Allow);
    EXPECT_EQ(PermissionChoices(path_).recall("https://a.example", PermissionKind::Camera), PermissionAnswer::Allow);
  }
}

TEST_F(PermissionChoicesFile, AnAnswerThatCannotBeWrittenStillHoldsForThisRun) {
  fs::create_directories(dir_);
  // A regular file stands where the path needs a directory, so neither creating the folder nor
  // opening the file can succeed.
  std::ofstream(dir_ / "file") << "x";
  PermissionChoices choices((dir_ / "file" / PermissionChoices::kFileName).string());
  choices.remember("https://a.example", PermissionKind::Location, PermissionAnswer::Allow);
  EXPECT_EQ(choices.recall("https://a.example", PermissionKind::Location), PermissionAnswer::Allow);
  EXPECT_FALSE(choices.save());
}

}  // namespace
}  // namespace bw::app
