/*
 * Turns the host text of a URL into one canonical string, or nullopt when it is invalid. Bracketed
 * text goes through the IPv6 parser and back out through its serializer, whatever the scheme.
 * Other text is either an opaque host, which is checked and escaped, or a domain, which is
 * percent-decoded, mapped to ASCII and then tested for being an IPv4 address. That order matters:
 * the forbidden-character and IPv4 checks must see the mapped name, not the raw input. The one
 * piece of shared state is the ICU handle, opened on the first non-ASCII domain.
 */
#include "base/url_host.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "base/unicode_data.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"

namespace bw::url_internal {
namespace {


bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Adds the control characters, DEL and "%" to the host set. A "%" is refused here because domains
// have already been decoded, while an opaque host may keep its escapes.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv6 ------------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

// Reads the text between the brackets. `piece` is the next slot of `address` to fill, and
// `compress` is the slot just after "::", or empty when none has been seen.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
  };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      // The "::" uses up one zero piece itself. For "1::2" the first "1:" leaves piece at 1, this
      // makes piece and compress 2, and the final 2 lands in slot 2 until it is moved to the end.
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex_digit(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(in[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits just read as hex were really the first decimal number, so step back and read
      // them again.
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(in[p])) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(in[p])) {
          const unsigned number = static_cast<unsigned>(in[p] - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A second digit after a leading zero is refused: "0" is valid but "01" is not, as
            // there is no octal form here.
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share a 16-bit piece: 192 then 168 gives 192 * 256 + 168 = 0xC0A8.
        // The piece index moves on after the second and fourth numbers.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A lone trailing colon, as in "1:", is invalid; "1::" passes because a second colon
      // follows.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces written after "::" to the end, last one first, leaving zeros in the gap.
    // For "1::2", swaps is 3 - 2 = 1, so slots 7 and 2 change places.
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<int> compress;
  // Starting at 1 keeps a single zero piece from being compressed, and the strict comparison below
  // lets the first of equal runs win.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // The piece before the run has already written its own ":", so one more completes the "::";
      // at the start there is no such piece.
      out += (i == 0) ? "::" : ":";
      i += best - 1;
      continue;
    }
    const std::uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (v >> shift) & 15;
      // Skips leading zeros but writes the last digit regardless, so a zero piece becomes "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- IPv4 ------------------------------------------------------------------

// The value of one dotted part in decimal, octal ("0" prefix) or hex ("0x"
// prefix), saturated far above any valid value so that long inputs cannot wrap.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    // A bare "0x" leaves no digits and so counts as 0.
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  for (char c : in) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_digit_value(c));
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = std::min(value * radix + digit, kSaturated);
  }
  return value;
}

// Splits `in` on "." and drops one trailing empty part, as the IPv4 rules do.
template <typename F>
bool for_each_ipv4_part(std::string_view in, F&& f) {
  // Only one dot is dropped, so "1.." still ends in an empty part, which the number parser
  // refuses.
  if (!in.empty() && in.back() == '.' && in.size() > 1) in.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = in.find('.', start);
    if (!f(in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.empty()) return false;  // the domain was a single empty label
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, with the last filling all the remaining bytes. "127.1" has count 2,
// so the last part may be up to 2^24 - 1 and the result is 127.0.0.1. The count is at least 1
// after success, because the splitter calls back even for empty text.
std::optional<std::uint32_t> parse_ipv4(std::string_view in) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  const bool ok = for_each_ipv4_part(in, [&](std::string_view part) {
    if (count == 4) return false;
    const auto n = parse_ipv4_number(part);
    if (!n) return false;
    numbers[count++] = *n;
    return true;
  });
  if (!ok) return std::nullopt;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out.push_back('.');
  }
  return out;
}

// ---- Domains ---------------------------------------------------------------

const UIDNA* uts46() {
  // CheckBidi, CheckJoiners and nontransitional processing; the hyphen and DNS
  // length checks are off, so their errors are masked below. An open instance is
  // immutable and safe to share between threads.
  static const UIDNA* const idna = [] {
    // Without its data ICU refuses to open the mapping, and every non-ASCII
    // domain then fails.
    (void)load_unicode_data();
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                            UIDNA_NONTRANSITIONAL_TO_ASCII |
                                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
    // The static is initialized once, so a failed open is remembered as null and not retried.
    return U_FAILURE(status) ? nullptr : made;
  }();
  return idna;
}

// ICU can report these even with the matching checks off. A wholly empty result is still refused
// in domain_to_ascii.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    // An ASCII name is only lower-cased: its Punycode labels are taken as they
    // stand, valid or not, as browsers do.
    result.resize(domain.size());
    std::transform(domain.begin(), domain.end(), result.begin(), ascii_lower);
  } else {
    const UIDNA* idna = uts46();
    // ICU measures text in 32-bit lengths; no real name comes near the limit.
    if (idna == nullptr || domain.size() > (1u << 24)) return std::nullopt;
    // A first guess at the size. On overflow ICU returns the length it needs, and the second
    // attempt uses exactly that; another overflow counts as failure.
    result.resize(std::max<std::size_t>(domain.size() * 4, 64));
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t length = uidna_nameToASCII_UTF8(
          idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
          static_cast<int32_t>(result.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        result.resize(static_cast<std::size_t>(length));
        continue;
      }
      if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
      result.resize(static_cast<std::size_t>(length));
      break;
    }
  }
  if (result.empty()) return std::nullopt;
  // Checked after decoding and mapping, since either can produce a delimiter: "a%2Fb" arrives here
  // as "a/b" and is refused.
  for (char c : result) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

// Keeps letter case and existing "%" escapes, as "%" is neither forbidden nor in the C0 set.
// Unlike a domain, an empty opaque host is valid and gives an empty string.
std::optional<std::string> parse_opaque_host(std::string_view in) {
  for (char c : in) {
    if (is_forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string out;
  out.reserve(in.size());
  append_encoded(out, in, kC0ControlSet);
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (opaque) return parse_opaque_host(input);

  std::optional<std::string> ascii;
  if (input.find('%') == std::string_view::npos) {
    ascii = domain_to_ascii(input);
  } else {
    // Decoded bytes may not be UTF-8, so they are repaired before the mapping. Decoding happens
    // once: "%2541" becomes "%41", whose "%" is then forbidden.
    ascii = domain_to_ascii(base::utf8_lossy(percent_decode(input)));
  }
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii;
}

}  // namespace bw::url_internal
