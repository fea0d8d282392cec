#pragma once
// Shell wildcard patterns for window and web view labels: "*" any run of
// characters, "?" one character, "[...]" one character of a class ("!" or "^"
// negates, "a-z" ranges); everything else matches itself, case-sensitively, over
// the whole label.
#include <string_view>

namespace bw {

[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace bw
