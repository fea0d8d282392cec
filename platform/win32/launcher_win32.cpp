// The Windows desktop: ShellExecuteExW for default handlers and named programs,
// and the shell's folder window. The shell may take its time (a handler started
// through COM, a network folder), so the operations that answer through `done`
// run on a thread of their own with COM set up, and answer on the UI thread.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <thread>

#include "base/wide.hpp"
#include "platform/command_line.hpp"
#include "platform/launcher.hpp"
#include "platform/ui.hpp"
#include "platform/win32/error_win32.hpp"

namespace bw::platform {
namespace {

using win32::last_error;

// COM for the calling thread, as the shell's handlers expect it; a thread that
// already has another model keeps it.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

// The record the shell reads, as 64-bit Windows lays it out.
static_assert(sizeof(SHELLEXECUTEINFOW) == 112);

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The shell's default action (or `verb`) on `file`, with `parameters` when given.
Result<> shell_execute(const wchar_t* verb, const std::wstring& file, const std::wstring* parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = 0;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = parameters ? parameters->c_str() : nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return std::unexpected(last_error());
  return {};
}

// The folder in the shell's own window; when that fails, the "explore" verb.
Result<> show_folder_now(const std::wstring& path) {
  if (PIDLIST_ABSOLUTE list = ILCreateFromPathW(path.c_str())) {
    // The folder's own full list names the one item to select; the shell takes
    // a full list there as well as one relative to the folder.
    LPCITEMIDLIST item = list;
    const HRESULT hr = SHOpenFolderAndSelectItems(list, 1, &item, 0);
    ILFree(list);
    if (SUCCEEDED(hr)) return {};
  }
  return shell_execute(L"explore", path, nullptr);
}

// Runs `work` on a thread of its own with COM, and hands its result to `done`
// on the UI thread.
void in_background(std::function<Result<>()> work, Launcher::Done done) {
  std::thread([work = std::move(work), done = std::move(done)]() mutable {
    Result<> result;
    {
      ComScope com;
      result = work();
    }
    post_to_ui([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  }).detach();
}

class Win32Launcher final : public Launcher {
 public:
  void open_default(std::string_view address, Done done) const override {
    if (has_nul(address)) return done(fail_os(ERROR_INVALID_PARAMETER));
    in_background([file = widen(address)] { return shell_execute(nullptr, file, nullptr); }, std::move(done));
  }

  void show_folder(std::string_view path, Done done) const override {
    if (has_nul(path)) return done(fail_os(ERROR_INVALID_PARAMETER));
    in_background([folder = widen(path)] { return show_folder_now(folder); }, std::move(done));
  }

  // The address is the program's one argument, quoted by the C runtime's rules
  // so that a space or a quote in it cannot split it into several.
  Result<> open_with(std::string_view program, std::string_view address) const override {
    if (has_nul(program) || has_nul(address)) return fail_os(ERROR_INVALID_PARAMETER);
    ComScope com;
    const std::wstring parameters = widen(quote_argument(address));
    return shell_execute(nullptr, widen(program), &parameters);
  }

  // Opened rather than asked by name, so that a link is followed to its target.
  bool is_folder(std::string_view path) const override {
    if (has_nul(path)) return false;
    HANDLE file = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
};

}  // namespace

const Launcher& system_launcher() {
  static const Win32Launcher launcher;
  return launcher;
}

}  // namespace bw::platform
