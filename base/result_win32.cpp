#include <windows.h>

#include <fmt/format.h>

#include "base/result.hpp"
#include "base/wide.hpp"

namespace bw {

// `err` is a system error code (GetLastError and the like). The text is in the
// user's language, without the line break the system ends it with.
std::string os_error_text(int err) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return fmt::format("Unknown error (os error {})", err);
  return fmt::format("{} (os error {})", narrow(text), err);
}

// What WriteFile reports when the reading end of the pipe has been closed.
std::string broken_pipe_text() { return os_error_text(ERROR_NO_DATA); }

}  // namespace bw
