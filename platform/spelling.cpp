/*
 * Matches each user language to an installed dictionary, first by exact name and then by the part
 * before the underscore, and decides from a page's URL scheme whether checking may start. Nothing
 * is kept between calls, so the caller supplies the page count.
 */
#include "platform/spelling.hpp"

#include <algorithm>
#include <optional>

namespace bw::platform {

namespace {

std::string_view language_of(std::string_view name) { return name.substr(0, name.find('_')); }

// The installed dictionary for `language`, or nothing.
std::optional<std::string> dictionary_for(std::string_view language, std::span<const std::string> installed) {
  if (std::ranges::find(installed, language) != installed.end()) return std::string(language);
  std::string_view base = language_of(language);
  std::vector<std::string> same;
  for (const std::string& name : installed) {
    if (language_of(name) == base) same.push_back(name);
  }
  if (same.empty()) return std::nullopt;
  // Sorting makes the last fallback independent of the installed order: "de_CH" with only "de_LU"
  // and "de_AT" present gets "de_AT".
  std::ranges::sort(same);
  // The language's home country: "de_DE", "fr_FR", "pt_PT"; English's is "en_US".
  std::string home(base);
  home += '_';
  for (char c : base) home += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  // Doubling the code would give "en_EN", which names no country.
  if (base == "en") home = "en_US";
  for (const std::string& wanted : {std::string(base), home}) {
    if (std::ranges::find(same, wanted) != same.end()) return wanted;
  }
  return same.front();
}

}  // namespace

std::vector<std::string> spelling_dictionaries(std::span<const std::string> languages,
                                               std::span<const std::string> installed) {
  std::vector<std::string> out;
  for (const std::string& language : languages) {
    auto found = dictionary_for(language, installed);
    if (found && std::ranges::find(out, *found) == out.end()) out.push_back(std::move(*found));
  }
  // This goes through the same matching, so with "en_GB" as the only English dictionary the answer
  // is "en_GB", not "en_US".
  if (out.empty()) out.push_back(dictionary_for("en_US", installed).value_or("en_US"));
  return out;
}

bool spelling_starts_after(std::string_view url, std::span<const std::string> own_schemes, int own_pages_before) {
  // Without a colon the whole text counts as the scheme.
  std::string_view scheme = url.substr(0, url.find(':'));
  bool own_page = std::ranges::find(own_schemes, scheme) != own_schemes.end();
  return !own_page || own_pages_before >= 1;
}

}  // namespace bw::platform
