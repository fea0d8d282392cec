#pragma once
// Windows only: the system's UTF-16 text beside the program's UTF-8.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace bw {

// Ill-formed input (invalid UTF-8, an unpaired surrogate) becomes U+FFFD.
[[nodiscard]] std::wstring widen(std::string_view utf8);
[[nodiscard]] std::string narrow(std::wstring_view utf16);

// The running program's full path, however long.
[[nodiscard]] Result<std::wstring> program_file();

}  // namespace bw
