// Windows processes against real children: the argument quoting as the child's
// own C runtime reads it back, output, exit codes, and the job that ends
// children with the shell.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/wide.hpp"
#include "platform/process.hpp"
#include "tests/unit/platform/command_line_cases.hpp"
#include "tests/unit/platform/win32/helpers_win32.hpp"

namespace bw::platform {
namespace {

using bw::testing::hex;

// The helper is looked up in the folder of the running test program, so the two must be built side
// by side.
const std::string kChild = bw::testing::helper_program("process_child_win32");

struct Ran {
  std::string out, err;
  ExitStatus status;
};

// Starts the child, closes its input, reads both outputs to their end and then waits for the exit
// code. A failure at any step is recorded and gives back an empty Ran, so the caller's checks go
// on with blank values.
Ran run(ProcessOptions options) {
  auto child = ChildProcess::start(options);
  EXPECT_TRUE(child) << child.error().message;
  if (!child) return {};
  PipeReader out = (*child)->take_stdout(), err = (*child)->take_stderr();
  (void)(*child)->take_stdin();  // closed: the child reads end of file
  // Both pipes are drained before wait(): a child that fills a pipe nobody reads blocks in its
  // write and never exits.
  auto output = read_to_end(out, err);
  EXPECT_TRUE(output) << output.error().message;
  auto status = (*child)->wait();
  EXPECT_TRUE(status) << status.error().message;
  if (!output || !status) return {};
  return {std::string(output->first.begin(), output->first.end()),
          std::string(output->second.begin(), output->second.end()), *status};
}

// Whether the process `pid` has ended within `timeout_ms`.
bool ends(std::uint32_t pid, DWORD timeout_ms) {
  // SYNCHRONIZE is the right that waiting needs. While this handle is open, the system cannot give
  // the pid to a new process.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return true;  // already gone
  const bool ended = WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST(WindowsProcess, EveryTrickyArgumentArrivesWholeAndAlone) {
  std::vector<std::string> args;
  // The child writes one line of hex per argument, so a split or joined argument changes the
  // lines: "a b" must give 612062, and split in two it would give 61 and 62. Hex also keeps a
  // newline inside an argument apart from the line ends.
  std::string expected;
  for (const auto& c : testing::kQuotingCases) {
    args.emplace_back(c.arg);
    expected += hex(c.arg) + "\n";
  }
  Ran ran = run({kChild, args, std::nullopt, false, {}});
  EXPECT_EQ(ran.out, expected);
  EXPECT_EQ(ran.status.code, 0);
}

TEST(WindowsProcess, ExecutesCmdEchoWithItsOutputAndExitCode) {
  // No space stands before each & and >, because cmd's echo would print it as part of the text.
  Ran ran = run({"cmd", {"/c", "echo hello& echo oops>&2& exit /b 4"}, std::nullopt, false, {}});
  EXPECT_EQ(ran.out, "hello\r\n");
  EXPECT_EQ(ran.err, "oops\r\n");
  EXPECT_EQ(ran.status.code, 4);
  EXPECT_EQ(ran.status.signal, std::nullopt);
}

TEST(WindowsProcess, OptionsSetTheFolderAndTheEnvironmentWhateverTheCaseOfItsNames) {
  wchar_t temp[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  std::string folder = narrow(std::wstring_view(temp, n));
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  // The same name appears in three spellings: the parent's, the option's and the one cmd looks up.
  // If the option did not replace the parent's entry, the child could echo "parent".
  SetEnvironmentVariableW(L"BW_CASE_TEST", L"parent");
  Ran ran = run({"cmd", {"/c", "cd& echo %bw_case_test%"}, folder, false, {{"bw_CASE_test", "child value"}}});
  EXPECT_EQ(ran.out, folder + "\r\nchild value\r\n");
}

TEST(WindowsProcess, AProgramThatCannotBeStartedFailsWithTheSystemsText) {
  auto missing = ChildProcess::start({"no-such-program-anywhere", {}, std::nullopt, false, {}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.ends_with("(os error 2)")) << missing.error().message;
  auto quote = ChildProcess::start({"a\"b.exe", {}, std::nullopt, false, {}});
  ASSERT_FALSE(quote);
  EXPECT_TRUE(quote.error().message.ends_with("(os error 123)")) << quote.error().message;
}

TEST(WindowsProcess, ABatchFileIsRefusedArgumentsItsInterpreterWouldRun) {
  // cmd runs batch files and would take the & as the start of a second command.
  auto refused = ChildProcess::start({"tool.bat", {"x& calc"}, std::nullopt, false, {}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.ends_with("(os error 87)")) << refused.error().message;
}

TEST(WindowsProcess, KillEndsTheChildAndWhatItStartedWithCodeOne) {
  auto child = ChildProcess::start({kChild, {"--parent", "stay"}, std::nullopt, false, {}});
  ASSERT_TRUE(child) << child.error().message;
  PipeReader out = (*child)->take_stdout();
  std::string line;
  std::uint8_t buffer[64];
  // The first line is the pid of the process the child started. A read may return only part of it,
  // so pieces are gathered up to the newline; zero bytes mean end of file, and the assertion then
  // ends the loop.
  while (line.find('\n') == std::string::npos) {
    auto n = out.read(buffer);
    ASSERT_TRUE(n && *n > 0);
    line.append(buffer, buffer + *n);
  }
  const auto grandchild = static_cast<std::uint32_t>(std::stoul(line));
  ASSERT_TRUE((*child)->kill());
  auto status = (*child)->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_TRUE(ends(grandchild, 10000));
  EXPECT_TRUE((*child)->kill()) << "a second kill finds an empty job";
}

// The shell ending by itself, or killed outright: its child goes with it.
TEST(WindowsProcess, AChildDiesWithTheShellHoweverTheShellEnds) {
  for (const char* mode : {"exit", "stay"}) {
    SCOPED_TRACE(mode);
    std::string command = "\"" + kChild + "\" --parent " + mode;
    std::wstring line = widen(command);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    PROCESS_INFORMATION shell{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &shell));
    // With this copy of the write end open, ReadFile would never report the end of the pipe if the
    // shell died before printing its line.
    CloseHandle(write);
    std::string text;
    char buffer[64];
    DWORD n = 0;
    while (text.find('\n') == std::string::npos && ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      text.append(buffer, n);
    }
    CloseHandle(read);
    ASSERT_NE(text.find('\n'), std::string::npos) << text;
    const auto child = static_cast<std::uint32_t>(std::stoul(text));
    // TerminateProcess lets the shell run no more code of its own, so nothing it does on exit can
    // be what ends the child.
    if (std::string_view(mode) == "stay") TerminateProcess(shell.hProcess, 9);
    EXPECT_EQ(WaitForSingleObject(shell.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(ends(child, 10000));
    CloseHandle(shell.hThread);
    CloseHandle(shell.hProcess);
  }
}

TEST(WindowsProcess, WritingToAChildThatClosedItsInputFailsWithTheSystemsText) {
  auto child = ChildProcess::start({"cmd", {"/c", "exit 0"}, std::nullopt, false, {}});
  ASSERT_TRUE(child);
  PipeWriter in = (*child)->take_stdin();
  // The child must have ended first; otherwise the write could still land in the pipe and succeed.
  ASSERT_TRUE((*child)->wait());
  std::vector<std::uint8_t> bytes(70000, 'x');
  auto written = in.write_all(bytes);
  ASSERT_FALSE(written);
  // Windows answers "The pipe is being closed" (232), Wine "Broken pipe" (109).
  EXPECT_TRUE(written.error().message.ends_with("(os error 232)") ||
              written.error().message.ends_with("(os error 109)"))
      << written.error().message;
}

}  // namespace
}  // namespace bw::platform
