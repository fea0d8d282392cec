#include "services/shell/regex.hpp"

#include <fmt/format.h>

namespace bw::services::shell {

Result<Regex> Regex::compile(std::string pattern) {
  auto compiled = Pcre2Pattern::compile(pattern, {.unicode_properties = true, .newline_is_lf = true});
  if (!compiled) {
    return fail(fmt::format("invalid regex {}: {} at offset {}", pattern, compiled.error().reason, compiled.error().offset));
  }
  return Regex(std::move(pattern), std::move(*compiled));
}

bool Regex::search(std::string_view text) const {
  // A match that PCRE2 gives up on is no match: a check must not pass by default.
  auto match = pattern_.match(text);
  return match && *match;
}

}  // namespace bw::services::shell
