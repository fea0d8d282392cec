#pragma once
// What the Windows tests share: the helper programs built beside them, and the
// hexadecimal form in which the echo child writes the arguments it received.
#include <string>
#include <string_view>

#include "base/wide.hpp"

namespace bw::testing {

// The full path of the helper program `name` (without ".exe").
inline std::string helper_program(std::string_view name) {
  auto own = bw::program_file();
  std::string path = own ? bw::narrow(*own) : std::string();
  return path.substr(0, path.find_last_of("\\/") + 1) + std::string(name) + ".exe";
}

inline std::string hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace bw::testing
