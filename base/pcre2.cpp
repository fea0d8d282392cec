/*
 * Compiles patterns with PCRE2 in UTF mode and turns match results into byte offsets. compile()
 * puts the compiled code in a shared Code holder, so copies of a Pcre2Pattern use one pcre2_code,
 * freed with the last of them. match() reads that code and works in a block it creates for the one
 * call.
 */
#include "base/pcre2.hpp"

// pcre2.h needs the code unit width before it is included, to map generic names such as
// pcre2_compile to their 8-bit forms.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include <array>

namespace bw {
namespace {

std::string error_message(int code) {
  std::array<PCRE2_UCHAR, 256> reason{};
  pcre2_get_error_message(code, reason.data(), reason.size());
  return reinterpret_cast<const char*>(reason.data());
}

}  // namespace

struct Pcre2Pattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

std::expected<Pcre2Pattern, Pcre2Pattern::CompileError> Pcre2Pattern::compile(std::string_view pattern,
                                                                              Options options) {
  std::uint32_t flags = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY;
  if (options.unicode_properties) flags |= PCRE2_UCP;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.unset_backreference_matches_empty) flags |= PCRE2_MATCH_UNSET_BACKREF;
  pcre2_compile_context* context = nullptr;
  if (options.newline_is_lf) {
    context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (!code) return std::unexpected(CompileError{error_message(error), offset});
  auto holder = std::make_shared<Code>();
  holder->code = code;
  return Pcre2Pattern(std::move(holder));
}

Result<std::optional<Pcre2Pattern::Spans>> Pcre2Pattern::match(std::string_view text) const {
  using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;
  MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
  if (!data) return fail("out of memory");
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             data.get(), nullptr);
  // With no options passed, PCRE2 checks the text's UTF-8 itself. Its error codes are negative, so
  // ERR1 is the upper bound and ERR21 the lower.
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_BADUTFOFFSET ||
      (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21)) {
    return std::optional<Spans>();
  }
  if (rc < 0) return fail(fmt::format("the regular expression gave up: {}", error_message(rc)));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // The block was sized from the pattern, so there is one pair for the whole match and one for
  // each capture group.
  Spans spans(pcre2_get_ovector_count(data.get()));
  for (std::size_t n = 0; n < spans.size(); ++n) {
    if (ovector[2 * n] != PCRE2_UNSET) spans[n] = std::pair{ovector[2 * n], ovector[2 * n + 1]};
  }
  return std::optional<Spans>(std::move(spans));
}

}  // namespace bw
