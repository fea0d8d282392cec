#include "app/deep_link.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/i18n.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"

namespace bw::app {
namespace {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, C2 80 to C2 9F in
// UTF-8). The URL parser would drop tabs and line breaks silently.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return true;
  }
  return false;
}

// The scheme as written before the first ":", lower-cased; empty when the
// text does not start with one (a relative address, a bare host name).
std::string written_scheme(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(static_cast<unsigned char>(text[0]))) return {};
  std::string scheme;
  for (char c : text.substr(0, colon)) {
    if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    scheme += ascii_lower(c);
  }
  return scheme;
}

// The authority as written in a special-scheme address: after the scheme's
// ":" and any slashes (either way round), up to the path, query or fragment.
std::string_view written_authority(std::string_view text) {
  std::string_view rest = text.substr(text.find(':') + 1);
  std::size_t begin = rest.find_first_not_of("/\\");
  if (begin == std::string_view::npos) return {};
  rest.remove_prefix(begin);
  return rest.substr(0, rest.find_first_of("/\\?#"));
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

Result<std::string> deep_link_address(std::string_view argument, std::string_view link_scheme,
                                      std::string_view hosted_url) {
  auto hosted = Url::parse(hosted_url);
  if (!hosted || hosted->hostname().empty()) return fail(tr("the hosted address is not valid"));
  if (argument.size() > kLongestDeepLink) {
    return fail(trnf("the address is longer than {} byte", "the address is longer than {} bytes", kLongestDeepLink,
                     kLongestDeepLink));
  }
  if (!base::is_valid_utf8(argument)) return fail(tr("the address is not valid UTF-8"));
  if (has_control_character(argument)) return fail(tr("the address contains a control character"));
  std::string_view text = trim_spaces(argument);
  if (text.empty()) return fail(tr("the address is empty"));

  const std::string scheme = written_scheme(text);
  const std::string_view hosted_scheme = hosted->scheme();
  const std::string origin_name = hosted->origin();
  std::string candidate;
  if (!link_scheme.empty() && scheme == link_scheme) {
    // The link stands for the hosted address with its scheme put back; it is
    // parsed as that address, by the rules of the hosted scheme.
    candidate = fmt::format("{}{}", hosted_scheme, text.substr(text.find(':')));
  } else if (scheme == hosted_scheme) {
    candidate = std::string(text);
  } else if (scheme.empty()) {
    return fail(trf("the address is not a {0}: link or an address on {1}", link_scheme, origin_name));
  } else {
    constexpr std::size_t kShownScheme = 32;
    std::string shown = scheme.size() > kShownScheme ? scheme.substr(0, kShownScheme) + "..." : scheme;
    return fail(trf("{0}: addresses are not opened; give a {1}: link or an address on {2}", shown, link_scheme,
                     origin_name));
  }

  // The host must be spelled out: percent-encoding or characters beyond ASCII
  // could only make another spelling of it, so they hide what is meant; and a
  // user name or password never belongs in a link.
  std::string_view authority = written_authority(candidate);
  if (authority.find('@') != std::string_view::npos) return fail(tr("the address carries a user name or password"));
  if (authority.find('%') != std::string_view::npos) return fail(tr("the address's host is percent-encoded"));
  if (std::any_of(authority.begin(), authority.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return fail(tr("the address's host is not written in plain ASCII"));
  }

  auto url = Url::parse(candidate);
  if (!url) return fail(tr("the address is not a valid URL"));
  if (!url->username().empty() || !url->password().empty()) {
    return fail(tr("the address carries a user name or password"));
  }
  if (url->origin() != hosted->origin()) {
    // The origin is the parser's ASCII serialization, cut short to stay one
    // readable line.
    constexpr std::size_t kShownOrigin = 100;
    std::string shown = url->origin();
    if (shown.size() > kShownOrigin) shown = shown.substr(0, kShownOrigin) + "...";
    return fail(trf("the address leads to {0}, not to {1}", shown, hosted->origin()));
  }
  return url->href();
}

std::string start_page_with_deep_link(std::string_view start_page, std::string_view hosted_address) {
  auto url = Url::parse(hosted_address);
  std::string rest = url ? url->pathname() + url->search() + url->hash() : std::string("/");
  // Every byte but the unreserved ones is escaped, so the page's
  // URLSearchParams reads back exactly `rest` ("+" included).
  std::string encoded;
  for (char c : rest) {
    if (is_ascii_alnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += c;
    } else {
      encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  auto page = Url::parse(start_page);
  std::string base = page ? page->href() : std::string(start_page);
  if (std::size_t cut = base.find_first_of("?#"); cut != std::string::npos) base.resize(cut);
  return fmt::format("{}?open={}", base, encoded);
}

}  // namespace bw::app
