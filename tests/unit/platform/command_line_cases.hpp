#pragma once
// Arguments that a careless quoting splits or changes, with the command-line
// text the C runtime's rules ask for. The Linux tests compare the text; the
// Windows tests hand the same arguments to a child that echoes its argv.
#include <string_view>

namespace bw::platform::testing {

struct QuotingCase {
  std::string_view arg;
  std::string_view written;
};

inline constexpr QuotingCase kQuotingCases[] = {
    {"plain", "plain"},
    {"", R"("")"},
    {"two words", R"("two words")"},
    {"tab\there", "\"tab\there\""},
    {"line\nfeed", "\"line\nfeed\""},
    {"vertical\vtab", "\"vertical\vtab\""},
    {R"(say "hi")", R"("say \"hi\"")"},
    {R"(")", R"("\"")"},
    {R"("")", R"("\"\"")"},
    {R"(a b" c)", R"("a b\" c")"},
    {R"(C:\dir\)", R"(C:\dir\)"},
    {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
    {R"(C:\Program Files\\)", R"("C:\Program Files\\\\")"},
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(a\\"b)", R"("a\\\\\"b")"},
    {R"(a\\b)", R"(a\\b)"},
    {R"(\\server\share name\)", R"("\\server\share name\\")"},
    {R"(\)", R"(\)"},
    {R"( \)", R"(" \\")"},
    {R"(end with quote")", R"("end with quote\"")"},
    {"&|<>^%!()", "&|<>^%!()"},
    {"*.txt", "*.txt"},
    {"na\xc3\xafve \xe2\x82\xac", "\"na\xc3\xafve \xe2\x82\xac\""},
};

// Addresses handed to a named program as its one argument, with the parameter
// string that keeps each whole.
inline constexpr QuotingCase kOpenCases[] = {
    {"https://example.org/", "https://example.org/"},
    {"https://example.org/a b", R"("https://example.org/a b")"},
    {R"(https://example.org/?q="x y")", R"("https://example.org/?q=\"x y\"")"},
    {R"(https://example.org/"a)", R"("https://example.org/\"a")"},
    {R"(https://example.org/dir\ x\)", R"("https://example.org/dir\ x\\")"},
    {R"(https://example.org/a\" --incognito)", R"("https://example.org/a\\\" --incognito")"},
    {"mailto:someone?subject=two words", R"("mailto:someone?subject=two words")"},
};

}  // namespace bw::platform::testing
