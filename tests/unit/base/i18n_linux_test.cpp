#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/i18n.hpp"

extern "C" int _nl_msg_cat_cntr;

namespace bw {
namespace {

TEST(Texts, AFillingThatDoesNotFitGivesTheEnglishTextInsteadOfFailing) {
  EXPECT_EQ(fill_in("{1} von {0}", "{0} of {1}", 2, 5), "5 von 2");
  // A translation with a field too many, or an unclosed one, would throw in fmt.
  EXPECT_EQ(fill_in("{0} von {1} {2}", "{0} of {1}", 2, 5), "2 of 5");
  EXPECT_EQ(fill_in("{0 von {1}", "{0} of {1}", 2, 5), "2 of 5");
  EXPECT_EQ(isolated("example.test"), "\u2068example.test\u2069");
}

// The build's catalogues (BUILD/locale), read in the user's language: the page's
// language tag and direction come from the catalogue in use, and a language
// without one is English.
TEST(Texts, TheCatalogueInUseNamesItsLanguageAndDirection) {
  const std::string folder = std::string(BW_BINARY_DIR) + "/locale";
  if (!std::filesystem::exists(folder + "/de/LC_MESSAGES/brindlewax.mo")) {
    GTEST_SKIP() << "this build has no catalogues (only the program's builds make them)";
  }
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated here";
  ::bindtextdomain("brindlewax", folder.c_str());
  ::bind_textdomain_codeset("brindlewax", "UTF-8");
  struct Case {
    const char* languages;
    std::string tag;
    bool rtl;
    std::string retry;
  };
  const Case cases[] = {
      {"de", "de", false, "Erneut versuchen"},
      {"ar", "ar", true, "أعد المحاولة"},
      {"xx:pt_BR", "pt-BR", false, "Tentar de novo"},
      {"zh_CN", "zh-CN", false, "重试"},
      {"xx", "en", false, "Retry"},
  };
  for (const Case& c : cases) {
    ::setenv("LANGUAGE", c.languages, 1);
    ++_nl_msg_cat_cntr;  // glibc's way to have gettext read the changed list again
    EXPECT_EQ(text_language(), c.tag) << c.languages;
    EXPECT_EQ(right_to_left(), c.rtl) << c.languages;
    EXPECT_EQ(std::string(tr("Retry")), c.retry) << c.languages;
  }
  ::unsetenv("LANGUAGE");
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace bw
