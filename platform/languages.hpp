#pragma once
// The user's languages, most preferred first: what the shell's texts, the
// spelling checker and the pages' preferred languages follow.
#include <string>
#include <string_view>
#include <vector>

namespace bw::platform {

// The variables that name the user's languages, as the environment holds
// them (an unset variable is empty).
struct LanguageVariables {
  std::string_view language;     // LANGUAGE: a colon list, "de:en"
  std::string_view lc_all;       // LC_ALL
  std::string_view lc_messages;  // LC_MESSAGES
  std::string_view lang;         // LANG
};

// The languages as gettext reads them: the locale of messages is the first set
// of LC_ALL, LC_MESSAGES and LANG ("C" when none is); under "C" or "POSIX" there
// is no language at all and LANGUAGE is ignored; otherwise LANGUAGE's entries,
// when it has any, and else the locale. Each name loses its encoding and
// modifier ("de_DE.UTF-8@euro" is "de_DE"), "C" and "POSIX" entries and empty
// ones are left out, and each name comes once. Like gettext, this cannot know
// whether the locale is installed; when it is not, gettext falls back to "C".
[[nodiscard]] std::vector<std::string> user_languages(const LanguageVariables& vars);

// The same from this process's environment. Any thread.
[[nodiscard]] std::vector<std::string> user_languages();

// A language name as HTTP and the web write it: "de_DE" is "de-DE".
[[nodiscard]] std::string language_tag(std::string_view name);

}  // namespace bw::platform
