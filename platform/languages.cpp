/*
 * Settles on one locale first, then lists LANGUAGE's entries or, failing those, that locale,
 * passing each name through the same clean-up.
 */
#include "platform/languages.hpp"

#include <algorithm>
#include <cstdlib>
#include <ranges>

namespace bw::platform {
namespace {

bool is_c_locale(std::string_view name) { return name == "C" || name == "POSIX"; }

// Cuts the suffix before the checks, so "C.UTF-8" is dropped as "C", and "de_DE.UTF-8" after
// "de_DE" is a duplicate.
void add(std::vector<std::string>& out, std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || is_c_locale(name)) return;
  if (std::ranges::find(out, name) == out.end()) out.emplace_back(name);
}

// The view points into the environment itself, so it holds only until that variable changes.
std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::vector<std::string> user_languages(const LanguageVariables& vars) {
  std::string_view locale = !vars.lc_all.empty()        ? vars.lc_all
                            : !vars.lc_messages.empty() ? vars.lc_messages
                            : !vars.lang.empty()        ? vars.lang
                                                        : "C";
  std::vector<std::string> out;
  // Compares the uncut name: "C.UTF-8" passes, and LANGUAGE still counts.
  if (is_c_locale(locale)) return out;
  for (auto entry : vars.language | std::views::split(':')) add(out, std::string_view(entry.begin(), entry.end()));
  // Also reached when LANGUAGE held only dropped entries, such as "C:".
  if (out.empty()) add(out, locale);
  return out;
}

std::vector<std::string> user_languages() {
  return user_languages({env("LANGUAGE"), env("LC_ALL"), env("LC_MESSAGES"), env("LANG")});
}

std::string language_tag(std::string_view name) {
  std::string tag(name);
  std::ranges::replace(tag, '_', '-');
  return tag;
}

}  // namespace bw::platform
