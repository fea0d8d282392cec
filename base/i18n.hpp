#pragma once
// The shell's own texts for people (its pages, prompts, notices, bars, menu
// items and command-line help) go through these, so that they reach the user
// in the user's language through gettext's catalogue "brindlewax". Texts that
// pages, stored files, tests or other programs read (bridge errors, event
// names, headers, command answers, parsed lines) never do.
//
//   tr("Try again")                       a text
//   trn("%d file", "%d files", n)        a text with a count (then fmt it)
//   trc("button", "Open")                a text whose English word has more
//                                        than one meaning; the context tells
//   N_("Later")                          marks a text that is translated later,
//                                        where it is used (in a table, say)
//   trf("{} refused the connection.", host)
//   trnf("Trying again in {} second", "Trying again in {} seconds", n, n)
//                                        a text (or one with a count) with
//                                        fmt's fields filled in
//
// The catalogue's template is po/brindlewax.pot; docs/translations.md tells
// how it and the translations are kept up to date.
//
// The returned pointer stays valid for the program's life. Any thread.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace bw {

const char* tr(const char* text);
const char* trn(const char* one, const char* many, unsigned long count);
const char* trc(const char* context, const char* text);

// Once, at the program's start, before any text is translated: takes the
// user's locale from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as
// gettext reads them) and finds the catalogues: in the build folder when the
// program runs from there, else in share/locale beside the program's bin/.
void start_translations();

// The language of the catalogue in use as a page's `lang` wants it ("de",
// "pt-BR"); "en" when no catalogue matched the user's languages.
[[nodiscard]] std::string text_language();

// Whether the catalogue in use writes right to left (its translation of the
// direction entry "default:LTR" is "default:RTL", the convention GTK's own
// catalogue follows).
[[nodiscard]] bool right_to_left();

// An address, file name or other text that is not in the user's language, set
// inside a translated sentence: between Unicode's first-strong isolate and its
// pop, so that it keeps its own direction in a right-to-left sentence and the
// sentence's punctuation stays where it belongs.
[[nodiscard]] std::string isolated(std::string_view text);

// `translated` with fmt's fields filled in; a translation whose fields do not
// fit the arguments (po/check catches that before it is shipped) gives
// `english` filled in instead of failing. trf and trnf use it; so does a text
// that is changed (escaped, say) between its translation and its filling.
template <typename... Args>
[[nodiscard]] std::string fill_in(const char* translated, const char* english, const Args&... args) {
  try {
    return fmt::vformat(translated, fmt::make_format_args(args...));
  } catch (const fmt::format_error&) {
    return fmt::vformat(english, fmt::make_format_args(args...));
  }
}

template <typename... Args>
[[nodiscard]] std::string trf(const char* text, const Args&... args) {
  return fill_in(tr(text), text, args...);
}

template <typename... Args>
[[nodiscard]] std::string trnf(const char* one, const char* many, unsigned long count, const Args&... args) {
  return fill_in(trn(one, many, count), count == 1 ? one : many, args...);
}

}  // namespace bw

#define N_(text) text
