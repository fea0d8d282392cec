// The glob matcher for window labels: never crashes on any pattern and text,
// and a pattern free of special characters matches exactly itself.
#include <cstdint>
#include <string_view>

#include "base/glob.hpp"
#include "check.hpp"

using bw::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\0');
  std::string_view pattern = input.substr(0, cut);
  std::string_view text = cut == std::string_view::npos ? input : input.substr(cut + 1);
  (void)bw::glob_match(pattern, text);
  if (pattern.find_first_of("*?[]{}\\!") == std::string_view::npos) {
    require(bw::glob_match(pattern, pattern), "a plain pattern matches itself");
    require(bw::glob_match(pattern, text) == (pattern == text), "a plain pattern matches only itself");
  }
  return 0;
}
