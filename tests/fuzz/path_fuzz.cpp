// Both path flavours: every operation takes any text without a crash, and
// normalizing a normalized path changes nothing.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "base/utf8.hpp"
#include "services/path/path_syntax.hpp"

using bw::fuzz::require;
namespace path = bw::services::path;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the flavour, so an empty input has none to pick, and size - 1 below would
  // wrap to a huge length.
  if (size == 0) return 0;
  const auto flavour = (data[0] & 1) ? bw::platform::PathFlavour::Windows : bw::platform::PathFlavour::Posix;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  // Without a zero byte, cut is npos: a takes the whole text, and b is set empty by hand because
  // cut + 1 would wrap to 0 and make b a copy of a.
  const auto cut = input.find('\0');
  std::string_view a = input.substr(0, cut);
  std::string_view b = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  (void)path::parse(a, flavour);
  (void)path::is_absolute(a, flavour);
  (void)path::parent(a, flavour);
  (void)path::base_name(a, flavour);
  (void)path::extension(a, flavour);
  (void)path::append(a, b, flavour);
  (void)path::simplify_verbatim(a, flavour);
  (void)path::confine_relative(a, flavour);
  (void)path::is_plain_windows_name(a);
  (void)path::utf16_length(a);
  (void)bw::base::is_valid_utf8(a);
  const std::vector<std::string> parts{std::string(a), std::string(b)};
  (void)path::join(parts, flavour);
  (void)path::resolve(a, std::span<const std::string>(parts).subspan(1), flavour);
  // The first pass may change a freely, so the check compares the second pass with the first, not
  // with a.
  const std::string once = path::normalize(a, flavour);
  require(path::normalize(once, flavour) == once, "normalizing is idempotent");
  return 0;
}
