#include "platform/spelling.hpp"

#include <algorithm>

namespace bw::platform {

std::vector<std::string> spelling_languages(std::span<const std::string_view> locale_names) {
  std::vector<std::string> out;
  for (std::string_view name : locale_names) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    if (std::ranges::find(out, name) == out.end()) out.emplace_back(name);
  }
  return out;
}

}  // namespace bw::platform
