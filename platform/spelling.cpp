/*
 * Turns locale names into dictionary names and decides from a page's scheme when checking may
 * begin, keeping no state between calls.
 */
#include "platform/spelling.hpp"

#include <algorithm>

namespace bw::platform {

std::vector<std::string> spelling_languages(std::span<const std::string_view> locale_names) {
  std::vector<std::string> out;
  for (std::string_view name : locale_names) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    // The first occurrence keeps its place, so the order of preference survives.
    if (std::ranges::find(out, name) == out.end()) out.emplace_back(name);
  }
  return out;
}

bool spelling_starts_after(std::string_view url, std::span<const std::string> own_schemes, int own_pages_before) {
  // Without a colon, the whole url is compared as the scheme.
  std::string_view scheme = url.substr(0, url.find(':'));
  bool own_page = std::ranges::find(own_schemes, scheme) != own_schemes.end();
  return !own_page || own_pages_before >= 1;
}

}  // namespace bw::platform
