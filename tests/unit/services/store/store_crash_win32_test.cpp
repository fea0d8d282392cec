#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "base/wide.hpp"
#include "store_fixture.hpp"

namespace bw::services::store::testing {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The child's first line on its standard output, read by a thread of its own so
// that a silent child cannot hold the test past `timeout`.
std::optional<std::string> read_line(HANDLE pipe, std::chrono::milliseconds timeout) {
  auto line = std::make_shared<std::string>();
  auto done = std::make_shared<std::promise<bool>>();
  auto answer = done->get_future();
  std::thread([pipe, line, done] {
    char c = 0;
    DWORD n = 0;
    while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1 && c != '\n') *line += c;
    done->set_value(c == '\n');
  }).detach();
  if (answer.wait_for(timeout) != std::future_status::ready || !answer.get()) return std::nullopt;
  return *line;
}

// The same as on Linux, with the child ended by TerminateProcess: a child saves a
// 1 MB store again and again, alternating two contents, and is ended at a random
// moment; the file must always hold one of them whole.
TEST(StoreCrash, AKilledSaveLeavesOneCompleteContent) {
  const std::string child = std::string(BW_BINARY_DIR) + "/tests/store_crash_child.exe";
  ASSERT_TRUE(std::filesystem::exists(child)) << child << " is missing: build the target store_crash_child";
  TempFolder folder;
  const std::string path = folder / "settings.json";
  const std::string expected = folder / "expected";
  std::filesystem::create_directory(expected);

  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::string contents[2];
  int seen[2] = {0, 0};
  int interrupted_writes = 0;

  // Fewer rounds than on Linux: a process start under Wine takes a tenth of a second.
  for (int round = 0; round < 60; ++round) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // None of the three paths holds a quote or ends in a backslash.
    std::wstring command = widen("\"" + child + "\" \"" + path + "\" \"" + expected + "\"");
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);
    ASSERT_TRUE(started) << "round " << round << ": error " << GetLastError();
    const auto ready = read_line(read_end, std::chrono::seconds(30));
    if (ready && ready->starts_with("ready ")) {
      // Anywhere within the next three saves or so, whatever this machine's speed.
      const long save_us = std::max(1000L, std::stol(ready->substr(6)));
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, 3 * save_us)(random)));
    }
    const BOOL terminated = TerminateProcess(process.hProcess, 137);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(read_end);  // the reading thread then ends
    ASSERT_TRUE(ready) << "round " << round << ": the child did not get ready";
    ASSERT_TRUE(terminated && code == 137) << "round " << round << ": the child ended by itself with " << code;

    if (round == 0) {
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
        ++interrupted_writes;
        std::filesystem::remove(entry.path());
      }
    }
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  ::testing::Test::RecordProperty("interrupted_writes", interrupted_writes);
}

}  // namespace
}  // namespace bw::services::store::testing
