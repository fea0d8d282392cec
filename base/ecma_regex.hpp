#pragma once
// Regular expressions written in ECMAScript's syntax (with the "v" flag, as URL
// patterns compile them), run by PCRE2. The translation keeps ECMAScript's
// meaning: its character escapes, its line terminators for ".", its ASCII "\d"
// and "\w", class set operations ("--", "&&") and backreferences that match the
// empty text before their group has matched. Syntax that ECMAScript refuses is
// refused, and so is syntax PCRE2 cannot run with the same meaning (string
// literals in classes, Unicode properties other than general categories and
// scripts, unbounded lookbehind); the error says which.
//
// Threads: a compiled expression is read-only and may be matched from any thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/pcre2.hpp"
#include "base/result.hpp"

namespace bw {

// The PCRE2 pattern text that means what the ECMAScript `pattern` means under
// the "v" flag, or the reason it cannot be had. The translation adds groups of
// its own, so `groups[n]` gives the PCRE2 number of ECMAScript group n
// (groups[0] is 0, the whole match).
struct TranslatedRegex {
  std::string pattern;
  std::vector<std::size_t> groups;
};
[[nodiscard]] Result<TranslatedRegex> translate_ecma_regex(std::string_view pattern);

enum class RegexCase { Sensitive, Ignore };

class EcmaRegex {
 public:
  [[nodiscard]] static Result<EcmaRegex> compile(std::string_view pattern,
                                                 RegexCase letter_case = RegexCase::Sensitive);

  // The captures of a match over the whole of `text` (the pattern anchors
  // itself), index 0 being the match; a group that took no part is nullopt.
  // nullopt when it does not match; an error when PCRE2 gave up (its match
  // limit), which callers must not read as either answer.
  using Captures = std::vector<std::optional<std::string>>;
  [[nodiscard]] Result<std::optional<Captures>> exec(std::string_view text) const;

  [[nodiscard]] std::size_t group_count() const { return groups_.size() - 1; }

 private:
  EcmaRegex(Pcre2Pattern pattern, std::vector<std::size_t> groups)
      : pattern_(std::move(pattern)), groups_(std::move(groups)) {}
  Pcre2Pattern pattern_;
  std::vector<std::size_t> groups_;  // PCRE2 group number by ECMAScript group number
};

}  // namespace bw
