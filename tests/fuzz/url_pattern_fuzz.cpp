// URL patterns and the regular-expression translation under them: up to the
// first line break, a constructor string (also tried as a pathname and as a
// bare regular expression); after it, a URL to match. Any input is refused
// with a reason or gives a pattern, and a pattern answers a URL string and the
// same URL parsed alike.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ecma_regex.hpp"
#include "base/url_pattern.hpp"
#include "check.hpp"

using bw::fuzz::require;

namespace {

void try_pattern(const bw::UrlPatternInput& input, std::string_view url_text) {
  auto pattern = bw::UrlPattern::create(input, std::nullopt, bw::RegexCase::Ignore);
  if (!pattern) {
    require(pattern.error().message.starts_with("invalid URL pattern: "), "a refusal names itself");
    return;
  }
  (void)pattern->has_regexp_groups();
  auto url = bw::Url::parse(url_text);
  auto by_text = pattern->exec(std::string(url_text));
  if (!url) {
    require(by_text && !*by_text, "a URL that does not parse is not matched");
    return;
  }
  auto by_url = pattern->matches(*url);
  if (by_text && by_url) require(by_text->has_value() == *by_url, "a URL string and its parse match alike");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\n');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view url = cut == std::string_view::npos ? "https://example.com/" : input.substr(cut + 1);

  try_pattern(std::string(pattern), url);
  bw::UrlPatternInit init;
  init.pathname = std::string(pattern);
  try_pattern(init, url);

  if (auto regex = bw::EcmaRegex::compile(pattern)) {
    auto captures = regex->exec(url);
    if (captures && *captures) require((*captures)->size() == regex->group_count() + 1, "one capture per group");
  }
  return 0;
}
