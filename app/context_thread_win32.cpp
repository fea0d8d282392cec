// The configuration thread on Windows: a system thread whose stack reserves the
// size asked for, so that its failure is the system's own error.
#include <windows.h>

#include <optional>

#include "app/context.hpp"

namespace bw::app {
namespace {

struct ThreadJob {
  const std::function<Result<Context>()>* build;
  std::optional<Result<Context>> result;
};

// Names the calling thread for debuggers, where the system can (Windows 10
// 1607 and later; the headers at hand do not declare it).
void name_thread(const wchar_t* name) {
  using SetName = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (auto set = reinterpret_cast<SetName>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))) {
      set(GetCurrentThread(), name);
    }
  }
}

DWORD WINAPI run_job(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  name_thread(L"config");
  job->result.emplace((*job->build)());
  return 0;
}

}  // namespace

Result<Context> build_on_config_thread(const std::function<Result<Context>()>& build, std::size_t stack) {
  ThreadJob job{&build, std::nullopt};
  HANDLE thread = CreateThread(nullptr, stack, &run_job, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return fail(std::string(kConfigThreadFailure) + os_error_text(static_cast<int>(GetLastError())));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return std::move(*job.result);
}

}  // namespace bw::app
