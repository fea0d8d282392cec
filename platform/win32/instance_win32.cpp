// The single-instance name on Windows: a mutex in the session's namespace,
// held for the process's life, and a message-only window of the same name that
// a later launch finds and asks to present the holder's window, or hands the
// address it was started with (WM_COPYDATA, UTF-8).
#include <windows.h>

#include "base/wide.hpp"
#include "platform/instance.hpp"
#include "platform/win32/error_win32.hpp"
#include "platform/win32/message_window_win32.hpp"

namespace bw::platform {
namespace {

constexpr wchar_t kClassName[] = L"BrindlewaxInstance";
constexpr UINT kPresent = WM_APP + 2;
// WM_COPYDATA's tag for an address, and the holder's answers to it.
constexpr ULONG_PTR kOpenTag = 0x42574f50;  // "BWOP"
constexpr LRESULT kOpened = 1;
constexpr LRESULT kRefused = 2;

// Kernel object names may not hold a backslash; the bus name never does, but
// the rule is the name's, not the caller's.
std::wstring object_name(const std::string& name) {
  std::wstring wide = widen(name);
  for (wchar_t& c : wide) {
    if (c == L'\\') c = L'_';
  }
  return wide;
}

class WindowsClaim final : public InstanceClaim {
 public:
  WindowsClaim(HANDLE mutex, LaunchHandlers handlers) : mutex_(mutex), handlers_(std::move(handlers)) {}
  ~WindowsClaim() override {
    if (window_) DestroyWindow(window_);
    CloseHandle(mutex_);
  }

  Result<> listen(const std::wstring& name) {
    window_ = BW_TRY(win32::message_window(kClassName, &procedure, name.c_str(), this));
    return {};
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowsClaim*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kPresent && self && self->handlers_.present) {
      self->handlers_.present("");
      return 0;
    }
    if (message == WM_COPYDATA && self && self->handlers_.open) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (!data || data->dwData != kOpenTag) return 0;
      std::string address(static_cast<const char*>(data->lpData), data->cbData);
      return self->handlers_.open(address, "") ? kOpened : kRefused;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HANDLE mutex_;
  HWND window_ = nullptr;
  LaunchHandlers handlers_;
};

}  // namespace

Result<InstanceOutcome> claim_instance(const std::string& bus_name, LaunchHandlers handlers,
                                       const std::string& address) {
  const std::wstring name = object_name(bus_name);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  if (!mutex) return std::unexpected(win32::last_error());
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    auto claim = std::make_unique<WindowsClaim>(mutex, std::move(handlers));
    BW_TRY(claim->listen(name));
    return InstanceOutcome(std::unique_ptr<InstanceClaim>(std::move(claim)));
  }
  CloseHandle(mutex);
  // The holder may still be starting: its window comes right after its mutex.
  HWND holder = nullptr;
  for (int i = 0; i < 50 && !(holder = FindWindowExW(HWND_MESSAGE, nullptr, kClassName, name.c_str())); ++i) {
    Sleep(100);
  }
  if (!holder) return fail("the running shell with this profile folder does not answer");
  // The holder may bring its window to the front only with this process's leave.
  DWORD holder_process = 0;
  GetWindowThreadProcessId(holder, &holder_process);
  AllowSetForegroundWindow(holder_process);
  if (address.empty()) {
    if (!PostMessageW(holder, kPresent, 0, 0)) return std::unexpected(win32::last_error());
    return InstanceOutcome(OtherInstance{});
  }
  // Returns once the holder has taken the address or refused it.
  COPYDATASTRUCT data{kOpenTag, static_cast<DWORD>(address.size()), const_cast<char*>(address.data())};
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(holder, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 30000,
                           &answer)) {
    return fail("the running shell with this profile folder does not answer");
  }
  if (answer != kOpened) return InstanceOutcome(OtherInstance{"the running shell refused the address"});
  return InstanceOutcome(OtherInstance{});
}

}  // namespace bw::platform
