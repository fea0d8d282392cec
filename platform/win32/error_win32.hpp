#pragma once
// The calling thread's last Windows error as a value.
#include <windows.h>

#include "base/result.hpp"

namespace bw::platform::win32 {

// "<text> (os error N)" for GetLastError().
[[nodiscard]] inline Error last_error() { return Error{os_error_text(static_cast<int>(GetLastError()))}; }

// "<text> (os error N)" for a failing HRESULT: its Win32 code where it carries one.
[[nodiscard]] inline Error hresult_error(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return Error{os_error_text(HRESULT_CODE(hr))};
  return Error{os_error_text(static_cast<int>(hr))};
}

}  // namespace bw::platform::win32
