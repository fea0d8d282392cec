#pragma once
// Windows that are never shown: the UI loop's and the instance claim's, which
// only receive messages.
#include <windows.h>

#include "base/result.hpp"
#include "platform/win32/error_win32.hpp"

namespace bw::platform::win32 {

// A message-only window (never shown; it only receives messages) of the class
// `class_name` with `procedure`, registered on first use, named `name`, with
// `param` handed to its WM_NCCREATE.
[[nodiscard]] inline Result<HWND> message_window(const wchar_t* class_name, WNDPROC procedure, const wchar_t* name,
                                                 void* param) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(last_error());
  }
  HWND window = CreateWindowExW(0, class_name, name, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, param);
  if (!window) return std::unexpected(last_error());
  return window;
}

}  // namespace bw::platform::win32
