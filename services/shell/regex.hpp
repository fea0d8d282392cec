#pragma once
// Compiled patterns for the shell's address and argument checks: PCRE2 in UTF
// mode with Unicode properties, so `\w` means a Unicode word character; `$`
// matches only at the very end, and `.` stops only at "\n".
#include <string>
#include <string_view>

#include "base/pcre2.hpp"
#include "base/result.hpp"

namespace bw::services::shell {

// Immutable once compiled; search() may be called from any thread at once.
class Regex {
 public:
  // Fails with "invalid regex <pattern>: <reason>".
  [[nodiscard]] static Result<Regex> compile(std::string pattern);

  // Whether the pattern matches anywhere in `text` (it is not anchored for you).
  // Text that is not valid UTF-8 never matches.
  [[nodiscard]] bool search(std::string_view text) const;
  [[nodiscard]] const std::string& source() const { return source_; }

 private:
  Regex(std::string source, Pcre2Pattern pattern) : source_(std::move(source)), pattern_(std::move(pattern)) {}

  std::string source_;
  Pcre2Pattern pattern_;
};

}  // namespace bw::services::shell
