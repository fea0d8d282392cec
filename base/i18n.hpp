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
//
// The returned pointer stays valid for the program's life. Any thread.
namespace bw {

const char* tr(const char* text);
const char* trn(const char* one, const char* many, unsigned long count);
const char* trc(const char* context, const char* text);

}  // namespace bw

#define N_(text) text
