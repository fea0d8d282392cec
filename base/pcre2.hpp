#pragma once
// The one wrapper around PCRE2 (8-bit code units, UTF mode): compiling a pattern
// and matching it against UTF-8 text. The ECMAScript expressions of URL patterns
// and the shell's address and argument checks are both built on it; each writes
// its own error texts and chooses its own options.
//
// Threads: a compiled pattern is read-only and may be matched from any thread at
// once (each match has match data of its own).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace bw {

class Pcre2Pattern {
 public:
  struct Options {
    bool unicode_properties = false;  // `\w`, `\d` and the like are Unicode's (PCRE2_UCP)
    bool caseless = false;
    bool unset_backreference_matches_empty = false;  // PCRE2_MATCH_UNSET_BACKREF
    bool newline_is_lf = false;  // "\n" alone ends a line, whatever PCRE2 was built with
  };
  struct CompileError {
    std::string reason;  // PCRE2's message
    std::size_t offset = 0;  // where in the pattern it stopped
  };
  // `$` matches only at the very end of the text (PCRE2_DOLLAR_ENDONLY).
  [[nodiscard]] static std::expected<Pcre2Pattern, CompileError> compile(std::string_view pattern,
                                                                         Options options);

  // Byte offsets [begin, end) of each group of a match, index 0 being the whole
  // match; a group that took no part is nullopt.
  using Spans = std::vector<std::optional<std::pair<std::size_t, std::size_t>>>;
  // The first match in `text`, or nullopt when there is none; text that is not
  // valid UTF-8 never matches. An error ("the regular expression gave up: ..."
  // or "out of memory") when PCRE2 could not decide, which callers must not read
  // as either answer.
  [[nodiscard]] Result<std::optional<Spans>> match(std::string_view text) const;

 private:
  struct Code;
  explicit Pcre2Pattern(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace bw
