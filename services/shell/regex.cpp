/*
 * Wraps PCRE2 so that a pattern is compiled once and then searched many times. compile() hands the
 * compiled code to a shared holder that frees it with the last Regex copy, and search() only reads
 * it.
 */
#include "services/shell/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

namespace bw::services::shell {

struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

Result<Regex> Regex::compile(std::string pattern) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (!code) {
    PCRE2_UCHAR reason[256];
    pcre2_get_error_message(error, reason, sizeof reason);
    return fail(fmt::format("invalid regex {}: {} at offset {}", pattern,
                            reinterpret_cast<const char*>(reason), offset));
  }
  auto holder = std::make_shared<Code>();
  holder->code = code;
  return Regex(std::move(pattern), std::move(holder));
}

bool Regex::search(std::string_view text) const {
  // Each search gets its own match data, so concurrent calls share nothing writable.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (!data) return false;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                       data, nullptr);
  pcre2_match_data_free(data);
  // Errors are negative just like a plain miss, so invalid UTF-8 or an exceeded match limit also
  // reads as false.
  return rc >= 0;
}

}  // namespace bw::services::shell
