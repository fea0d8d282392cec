#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/executable_watch.hpp"

namespace bw::platform {
namespace {

namespace fs = std::filesystem;

class ReplacementWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw-watch-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    write("program", "version 1");
    watch_ = watch_replacement((folder_ / "program").string(), [this] { ++calls_; });
    ASSERT_TRUE(watch_);
    EXPECT_EQ(watch_->path(), (folder_ / "program").string());
  }
  void TearDown() override {
    watch_.reset();
    fs::remove_all(folder_);
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

  // Runs the loop until `calls` calls were made, or for `wait`: long enough
  // for the file monitor to report what happened.
  int run_loop(int calls = 1000, std::chrono::milliseconds wait = std::chrono::milliseconds(400)) {
    auto end = std::chrono::steady_clock::now() + wait;
    while (calls_ < calls && std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(10000);
    }
    return calls_;
  }
  // Waits for the first call.
  int first_call() { return run_loop(1, std::chrono::seconds(10)); }

  fs::path folder_;
  std::unique_ptr<ExecutableWatch> watch_;
  int calls_ = 0;
};

TEST_F(ReplacementWatch, APackageManagersRenameOverTheFileIsReportedOnce) {
  // dpkg writes the new file beside the old one, then renames it over it.
  write("program.dpkg-new", "version 2");
  EXPECT_EQ(run_loop(), 0);
  fs::rename(folder_ / "program.dpkg-new", folder_ / "program");
  EXPECT_EQ(first_call(), 1);
  write("program.dpkg-new", "version 3");
  fs::rename(folder_ / "program.dpkg-new", folder_ / "program");
  EXPECT_EQ(run_loop(), 1);
}

TEST_F(ReplacementWatch, TheFileWrittenAnewInPlaceIsReported) {
  write("program", "version 2, longer");
  EXPECT_EQ(first_call(), 1);
}

TEST_F(ReplacementWatch, OtherFilesOfTheFolderAndARemovalAloneAreNotReported) {
  write("neighbour", "x");
  fs::rename(folder_ / "neighbour", folder_ / "neighbour2");
  EXPECT_EQ(run_loop(), 0);
  fs::remove(folder_ / "program");
  EXPECT_EQ(run_loop(), 0);
  // A new file where there was none is a replacement too (remove, then install).
  write("program", "version 2");
  EXPECT_EQ(first_call(), 1);
}

}  // namespace
}  // namespace bw::platform
