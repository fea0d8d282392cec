// The Windows backend: the UI loop, top-level windows, the displays and the
// error dialogs. The system web view's host is not part of this build (its SDK
// is not available where the program is built; README.md describes the host),
// so creating a web view checks for the runtime and stops there: without the
// runtime the user gets the task dialog that says so and links to its download
// page; with it, an error naming what this build lacks.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <filesystem>
#include <string>

#include "base/wide.hpp"
#include "platform/ui.hpp"
#include "platform/window.hpp"
#include "platform/win32/backend_win32.hpp"
#include "platform/win32/error_win32.hpp"
#include "platform/win32/ui_loop_win32.hpp"
#include "platform/win32/window_win32.hpp"

namespace bw::platform {
namespace win32 {

namespace {

// The runtime's client entry, kept by its installer per machine (32-bit view on
// 64-bit systems, native view) and per user; its "pv" value is the installed
// version, empty or "0.0.0.0" after an uninstall.
constexpr wchar_t kRuntimeClient[] = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

bool runtime_version_present(HKEY root, const std::wstring& key) {
  wchar_t version[64] = {};
  DWORD size = sizeof version;
  if (RegGetValueW(root, key.c_str(), L"pv", RRF_RT_REG_SZ, nullptr, version, &size) != ERROR_SUCCESS) return false;
  const std::wstring_view v(version);
  return !v.empty() && v != L"0.0.0.0";
}

// Called by the task dialog on its own events: a link opens with the system's
// default handler, which has it started before the dialog goes on.
HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC;
    info.lpFile = reinterpret_cast<const wchar_t*>(lparam);
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
  }
  return S_OK;
}

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// The task dialog comes with version 6 of the common controls, which the
// program's manifest asks for; a process without that manifest (a test program)
// has only version 5 and gets a message box with the same text, its links as
// plain text.
TaskDialogIndirectFn task_dialog_function() {
  HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  if (!controls) controls = LoadLibraryW(L"comctl32.dll");
  return controls ? reinterpret_cast<TaskDialogIndirectFn>(
                        reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")))
                  : nullptr;
}

std::wstring without_links(std::wstring text) {
  for (std::size_t open; (open = text.find(L"<a href=\"")) != std::wstring::npos;) {
    const std::size_t href = open + 9, quote = text.find(L"\">", href), close = text.find(L"</a>", quote);
    if (quote == std::wstring::npos || close == std::wstring::npos) break;
    const std::wstring address = text.substr(href, quote - href);
    text.replace(open, close + 4 - open, address);
  }
  return text;
}

class Win32Screen final : public Screen {
 public:
  Result<std::vector<Monitor>> monitors() const override {
    std::vector<Monitor> out;
    if (!EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&out))) {
      return std::unexpected(last_error());
    }
    return out;
  }

  Result<CursorPosition> cursor_position() const override {
    POINT p{};
    if (!GetCursorPos(&p)) return std::unexpected(last_error());
    return CursorPosition{static_cast<double>(p.x), static_cast<double>(p.y)};
  }

 private:
  static BOOL CALLBACK add_monitor(HMONITOR handle, HDC, LPRECT, LPARAM data) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(handle, &info)) return TRUE;
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI, dpi_y = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = USER_DEFAULT_SCREEN_DPI;
    const RECT& r = info.rcMonitor;
    const RECT& w = info.rcWork;
    Monitor m;
    if (info.szDevice[0]) m.name = narrow(info.szDevice);
    m.position = {r.left, r.top};
    m.size = {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
    m.work_position = {w.left, w.top};
    m.work_size = {static_cast<std::uint32_t>(w.right - w.left), static_cast<std::uint32_t>(w.bottom - w.top)};
    m.scale_factor = dpi_x / double(USER_DEFAULT_SCREEN_DPI);
    m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    reinterpret_cast<std::vector<Monitor>*>(data)->push_back(std::move(m));
    return TRUE;
  }
};

class Win32Backend final : public Backend {
 public:
  explicit Win32Backend(std::unique_ptr<UiLoop> loop) : loop_(std::move(loop)) {}

  Result<std::unique_ptr<Window>> create_window(const WindowOptions& options, WindowCallbacks callbacks) override {
    return win32::create_window(options, std::move(callbacks));
  }

  Result<std::unique_ptr<WebView>> create_webview(Window&, WebviewOptions o) override {
    // The web view keeps its profile in this folder, which must exist first.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(widen(o.data_dir)), ec);
    if (ec) {
      return fail("failed to create the web view data folder " + o.data_dir + ": " + ec.message() + " (os error " +
                  std::to_string(ec.value()) + ")");
    }
    if (!webview_runtime_installed()) {
      show_missing_runtime_dialog(nullptr);
      return fail(kMissingRuntime);
    }
    const std::string text = "the system web view host is not part of this build";
    show_error_dialog("Error", "Could not open the window: " + text + ".");
    return fail(text);
  }

  int run(std::function<void()> ready) override {
    post_to_ui(std::move(ready));
    return loop_->run();
  }

  void quit(int status) override { loop_->quit(status); }

  void show_error_dialog(const std::string& title, const std::string& text) override {
    task_dialog(nullptr, widen(title), widen(text));
  }

  Screen& screen() override { return screen_; }

  // A Windows session ends programs with WM_QUERYENDSESSION and WM_ENDSESSION
  // to their top-level windows, not with signals; not yet heard (README.md).
  void on_termination(std::function<void(int)>) override {}
  // A Windows desktop does not go away under a running program.
  void on_display_lost(std::function<void()>) override {}

 private:
  std::unique_ptr<UiLoop> loop_;
  Win32Screen screen_;
};

}  // namespace

bool webview_runtime_installed() {
  const std::wstring client(kRuntimeClient);
  return runtime_version_present(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + client) ||
         runtime_version_present(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + client) ||
         runtime_version_present(HKEY_CURRENT_USER, L"Software\\" + client);
}

int task_dialog(HWND owner, const std::wstring& title, const std::wstring& text) {
  int button = IDOK;
  if (TaskDialogIndirectFn show = task_dialog_function()) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    // Wide enough for a sentence a line, in dialog units (the default is narrower).
    config.cxWidth = 320;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text.c_str();
    config.pfCallback = &on_dialog_event;
    if (SUCCEEDED(show(&config, &button, nullptr, nullptr))) return button;
  }
  const std::wstring plain = without_links(text);
  return MessageBoxW(owner, plain.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

std::string missing_runtime_text() {
  return std::string("Could not find the WebView2 Runtime. Make sure it is installed, or <a href=\"") +
         kRuntimeDownloadPage +
         "\">download the WebView2 Runtime</a>.\n\n"
         "It may be installed for another user account, but it is not available for this one.";
}

void show_missing_runtime_dialog(HWND owner) { task_dialog(owner, L"Error", widen(missing_runtime_text())); }

}  // namespace win32

Result<std::unique_ptr<Backend>> make_backend(const BackendOptions&) {
  // The UI thread is a single-threaded apartment: the shell's dialogs and the
  // web view's handlers need one.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return std::unexpected(win32::hresult_error(com));
  auto loop = BW_TRY(win32::UiLoop::create());
  return std::unique_ptr<Backend>(std::make_unique<win32::Win32Backend>(std::move(loop)));
}

}  // namespace bw::platform
