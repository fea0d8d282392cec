// The user's languages, read from the environment's variables as gettext does.
#include "platform/languages.hpp"

#include <gtest/gtest.h>

namespace bw::platform {
namespace {

TEST(UserLanguages, FollowLanguageThenTheLocaleOfMessagesAsGettextReadsThem) {
  using L = std::vector<std::string>;
  struct Case {
    LanguageVariables vars;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    L languages;
  };
  const Case cases[] = {
      {{"de:en", "", "", "de_DE.UTF-8"}, {"de", "en"}},
      {{"", "", "", "de_DE.UTF-8@euro"}, {"de_DE"}},
      {{"", "fr_FR.UTF-8", "it_IT.UTF-8", "de_DE.UTF-8"}, {"fr_FR"}},  // LC_ALL before LC_MESSAGES before LANG
      {{"", "", "it_IT.UTF-8", "de_DE.UTF-8"}, {"it_IT"}},
      {{"pt_BR:pt::en_US.UTF-8:pt", "", "", "pt_BR.UTF-8"}, {"pt_BR", "pt", "en_US"}},  // empty and repeated ones
      {{"de:en", "", "", ""}, {}},                // no locale is "C": LANGUAGE is ignored
      {{"de:en", "C", "", "de_DE.UTF-8"}, {}},    // LC_ALL=C wins
      {{"de:en", "", "POSIX", ""}, {}},
      {{"de:en", "", "", "C.UTF-8"}, {"de", "en"}},  // not "C" to gettext
      {{"", "", "", "C.UTF-8"}, {}},
      {{"C:POSIX", "", "", "sv_SE.UTF-8"}, {"sv_SE"}},  // nothing left of LANGUAGE: the locale
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_languages(c.vars), c.languages)
        << c.vars.language << " | " << c.vars.lc_all << " | " << c.vars.lc_messages << " | " << c.vars.lang;
  }
}

TEST(UserLanguages, AreWrittenAsTheWebWritesThem) {
  EXPECT_EQ(language_tag("de_DE"), "de-DE");
  EXPECT_EQ(language_tag("pt"), "pt");
}

}  // namespace
}  // namespace bw::platform
