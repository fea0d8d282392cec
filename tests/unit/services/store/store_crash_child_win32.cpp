// The crash test's child on Windows: started with its output on a pipe, ended
// by TerminateProcess.
#include <windows.h>

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "base/wide.hpp"
#include "crash_child.hpp"

namespace bw::services::store::testing {

const int kCrashRounds = 60;

namespace {
constexpr DWORD kKilledStatus = 137;
}

struct CrashChild::Handles {
  PROCESS_INFORMATION process{};
  HANDLE out = nullptr;
};

std::string CrashChild::program() { return std::string(BW_BINARY_DIR) + "/tests/store_crash_child.exe"; }
bool CrashChild::built() { return std::filesystem::exists(program()); }

CrashChild::CrashChild(const std::string& store, const std::string& expected) : handles_(new Handles) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE write_end = nullptr;
  if (!CreatePipe(&handles_->out, &write_end, &inherit, 0)) return;
  SetHandleInformation(handles_->out, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // None of the three paths holds a quote or ends in a backslash.
  std::wstring command = widen("\"" + program() + "\" \"" + store + "\" \"" + expected + "\"");
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &handles_->process)) {
    handles_->process = {};
  }
  CloseHandle(write_end);
}

CrashChild::~CrashChild() {
  if (handles_->process.hProcess) (void)kill();
  if (handles_->out) CloseHandle(handles_->out);  // a reading thread then ends
  delete handles_;
}

bool CrashChild::started() const { return handles_->process.hProcess != nullptr; }

// Read by a thread of its own, so that a silent child cannot hold the test
// past `timeout`.
std::optional<std::string> CrashChild::ready_line(std::chrono::milliseconds timeout) {
  auto line = std::make_shared<std::string>();
  auto done = std::make_shared<std::promise<bool>>();
  auto answer = done->get_future();
  std::thread([pipe = handles_->out, line, done] {
    char c = 0;
    DWORD n = 0;
    while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1 && c != '\n') *line += c;
    done->set_value(c == '\n');
  }).detach();
  if (answer.wait_for(timeout) != std::future_status::ready || !answer.get()) return std::nullopt;
  return *line;
}

bool CrashChild::kill() {
  PROCESS_INFORMATION process = handles_->process;
  handles_->process = {};
  const BOOL terminated = TerminateProcess(process.hProcess, kKilledStatus);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return terminated && code == kKilledStatus;
}

}  // namespace bw::services::store::testing
