// The Windows launcher against real programs: the address a named program
// receives, the default action on a program file, answers on the UI thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/wide.hpp"
#include "platform/launcher.hpp"
#include "platform/timer.hpp"
#include "platform/ui.hpp"
#include "platform/win32/ui_loop_win32.hpp"
#include "tests/unit/platform/command_line_cases.hpp"
#include "tests/unit/platform/win32/helpers_win32.hpp"

namespace bw::platform {
namespace {

using namespace std::chrono_literals;

using bw::testing::hex;

const std::string kChild = bw::testing::helper_program("process_child_win32");

// The echo child writes its arguments to the file named in its environment:
// each launch gets a file of its own (a process id is soon reused, and a late
// writer must not fill the next test's file). take() waits up to ten seconds
// for it and answers what it holds.
class EchoFile {
 public:
  ~EchoFile() {
    SetEnvironmentVariableW(L"BW_ARGV_FILE", nullptr);
    std::filesystem::remove(path_);
  }

  // Names a new file for the next launch.
  void arm() {
    static int sequence = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("bw-argv-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-" +
             std::to_string(++sequence));
    std::filesystem::remove(path_);
    SetEnvironmentVariableW(L"BW_ARGV_FILE", path_.wstring().c_str());
  }

  std::optional<std::string> take() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(path_)) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      Sleep(10);
    }
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::filesystem::remove(path_);
    return text.str();
  }

 private:
  std::filesystem::path path_;
};

TEST(WindowsLauncher, ANamedProgramReceivesEachAddressAsItsOneArgument) {
  EchoFile echo;
  for (const auto& c : testing::kOpenCases) {
    echo.arm();
    ASSERT_TRUE(system_launcher().open_with(kChild, c.arg)) << c.arg;
    EXPECT_EQ(echo.take(), hex(c.arg) + "\n") << "address: " << c.arg;
  }
}

TEST(WindowsLauncher, TheDefaultActionRunsAProgramAndAnswersOnTheUiThread) {
  auto loop = win32::UiLoop::create();
  ASSERT_TRUE(loop) << loop.error().message;
  EchoFile echo;
  echo.arm();
  std::optional<Result<>> answer;
  bool on_ui = false;
  system_launcher().open_default(kChild, [&](Result<> r) {
    answer = std::move(r);
    on_ui = on_ui_thread();
    (*loop)->quit(0);
  });
  auto watchdog = make_ui_timer();
  watchdog->start(10s, [&] { (*loop)->quit(1); });
  EXPECT_EQ((*loop)->run(), 0);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(*answer) << answer->error().message;
  EXPECT_TRUE(on_ui);
  EXPECT_EQ(echo.take(), "");
}

TEST(WindowsLauncher, TellsFoldersFromFilesAndMissingPaths) {
  const auto temp = std::filesystem::temp_directory_path();
  EXPECT_TRUE(system_launcher().is_folder(temp.string()));
  EXPECT_FALSE(system_launcher().is_folder(kChild));
  EXPECT_FALSE(system_launcher().is_folder((temp / "no-such-folder-here").string()));
  EXPECT_FALSE(system_launcher().is_folder(std::string("C:\\\0x", 5)));
}

TEST(WindowsLauncher, TextWithANulByteIsRefusedBeforeTheShellSeesIt) {
  auto refused = system_launcher().open_with(kChild, std::string("https://a\0b", 11));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.ends_with("(os error 87)")) << refused.error().message;
}

}  // namespace
}  // namespace bw::platform
