/*
 * Compiles a URL pattern into eight per-component regular expressions and runs them against URLs.
 * UrlPattern::create splits a pattern string with ConstructorParser, or takes components directly,
 * then lets process_init merge in the base URL. Each component then goes through
 * compile_component, which tokenizes the text, parses it into parts and turns those parts into
 * both a regexp and a normalized pattern string. Matching reduces the input to eight strings and
 * tests them in turn, so the component order has to agree between fields_of, create, values_of and
 * match. The protocol must be settled first, because the handling of port and pathname depends on
 * it.
 */
#include "base/url_pattern.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <functional>

#include "base/ascii.hpp"
#include "base/url_host.hpp"
#include "base/utf8.hpp"

namespace bw {
namespace {

// ---- Text ------------------------------------------------------------------

std::u32string to_code_points(std::string_view text) {
  // Bad bytes become U+FFFD, so decoding does not fail. The loop ends only because each decoded
  // sequence, valid or not, reports a length of at least one byte.
  std::u32string out;
  while (!text.empty()) {
    const base::Utf8Sequence seq = base::decode_utf8(text);
    out.push_back(seq.valid ? seq.code : U'\uFFFD');
    text.remove_prefix(seq.length);
  }
  return out;
}


std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) base::append_utf8(out, c);
  return out;
}

std::unexpected<Error> invalid(std::string_view why) {
  return fail(fmt::format("invalid URL pattern: {}", why));
}

// Decides where a group name such as :id ends. Digits pass only after the first position, so a
// name from the pattern cannot begin with a digit; generate_pattern_string relies on that to tell
// written names from automatic ones. U+200C and U+200D are allowed after the first position too.
bool is_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

// Works byte by byte. That leaves multi-byte UTF-8 intact because the characters in specials are
// ASCII, which does not occur inside a longer sequence.
std::string escape_with(std::string_view text, std::string_view specials) {
  std::string out;
  for (char c : text) {
    if (specials.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}
std::string escape_regexp(std::string_view text) { return escape_with(text, ".+*?^${}()[]|/\\"); }
// These are the characters tokenize treats as syntax, so the escaped text reads back as plain
// characters: "a*b" becomes "a\*b".
std::string escape_pattern(std::string_view text) { return escape_with(text, "+*?:{}()\\"); }

// A scheme with its default port. The port is empty for file, and canonicalize_port compares
// against a non-empty number, so no port is dropped for that scheme.
struct SpecialScheme {
  std::string_view name;
  std::string_view default_port;
};
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", "21"}, {"file", ""}, {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"},
};
const SpecialScheme* special_scheme(std::string_view name) {
  for (const SpecialScheme& s : kSpecialSchemes) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::string remove_tabs_and_newlines(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// ---- Canonicalization of component text -----------------------------------
// Each runs the URL parser's rules for one component over pattern or input
// text, as setting that component on a URL would.

using Canonicalize = std::function<Result<std::string>(std::string_view)>;

// Borrows the URL parser by attaching a dummy host and reading the scheme back, so "HTTPS" comes
// out as "https". Empty text skips the parser, since "://dummy.test" has no scheme to parse.
Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = Url::parse(std::string(value) + "://dummy.test");
  if (!url) return invalid(fmt::format("invalid protocol {}", value));
  return std::string(url->scheme());
}

Result<std::string> canonicalize_userinfo(std::string_view value) {
  std::string out;
  url_internal::append_encoded(out, value, url_internal::kUserinfoSet);
  return out;
}

// Reads up to the first character that would end a host in a URL, so "a.com/x" gives "a.com". A
// colon outside brackets is an error, because it would start a port. Empty input is accepted, but
// text that becomes empty through stripping or an early stop, such as "/x", is refused.
Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  const std::string text = remove_tabs_and_newlines(value);
  std::string buffer;
  bool inside_brackets = false;
  for (char c : text) {
    if (c == ':' && !inside_brackets) return invalid(fmt::format("invalid hostname {}", value));
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer.push_back(c);
  }
  if (buffer.empty()) return invalid(fmt::format("invalid hostname {}", value));
  auto host = url_internal::parse_host(buffer, false);
  if (!host) return invalid(fmt::format("invalid hostname {}", value));
  return *host;
}

// Checks characters only and does not parse an address. In a pattern the encoder receives
// fragments such as "[::", which would fail as a complete address.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    const bool ok = is_ascii_hex_digit(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == ':';
    if (!ok) return invalid(fmt::format("invalid IPv6 hostname {}", value));
    out.push_back(ascii_lower(c));
  }
  return out;
}

// Takes the leading digits and ignores what follows, so "80abc" gives "80" and "0080" gives "80";
// text without a leading digit fails. When a protocol is passed, its default port turns into the
// empty string: "443" with "https" yields "".
Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  const std::string text = remove_tabs_and_newlines(value);
  std::size_t digits = 0;
  while (digits < text.size() && is_ascii_digit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0) return invalid(fmt::format("invalid port {}", value));
  std::uint32_t port = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    port = port * 10 + static_cast<std::uint32_t>(text[i] - '0');
    // Testing inside the loop keeps the sum from wrapping on long input: the value before the next
    // step is at most 65535, so it peaks at 655359.
    if (port > 65535) return invalid(fmt::format("invalid port {}", value));
  }
  std::string out = std::to_string(port);
  if (protocol) {
    if (const SpecialScheme* s = special_scheme(*protocol); s && s->default_port == out) return std::string();
  }
  return out;
}

// Lets the URL parser resolve dot segments and encode the path. Text without a leading slash gets
// "/-" in front, and those two characters are cut off afterwards: "foo" is parsed as "/-foo" and
// returned as "foo". The dash matters for fragments such as "..", which would be resolved away
// after a bare slash but survive as "/-..".
Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // The path is parsed on its own: "?" and "#" belong to it, and spaces and
  // controls at its ends are kept.
  std::string path = leading_slash ? "" : "/-";
  for (char c : remove_tabs_and_newlines(value)) {
    if (c == '?' || c == '#' || static_cast<unsigned char>(c) <= 0x20) {
      url_internal::append_encoded(path, c, url_internal::kC0ControlSet.plus(" ?#"));
    } else {
      path.push_back(c);
    }
  }
  auto url = Url::parse("https://dummy.invalid" + path);
  if (!url) return invalid(fmt::format("invalid pathname {}", value));
  std::string out = url->pathname();
  if (!leading_slash) out.erase(0, 2);
  return out;
}

// Used for schemes outside the special list, where the path is not split into segments. It stops
// at "?" or "#". A space directly before one of those becomes "%20", so "a ?x" gives "a%20", while
// the space in "a b" is kept.
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  const std::string text = remove_tabs_and_newlines(value);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '?' || c == '#') break;
    if (c == ' ') {
      const char next = i + 1 < text.size() ? text[i + 1] : '\0';
      out += next == '?' || next == '#' ? "%20" : " ";
      continue;
    }
    url_internal::append_encoded(out, c, url_internal::kC0ControlSet);
  }
  return out;
}

Result<std::string> canonicalize_search(std::string_view value) {
  std::string out;
  url_internal::append_encoded(out, remove_tabs_and_newlines(value), url_internal::kSpecialQuerySet);
  return out;
}

Result<std::string> canonicalize_hash(std::string_view value) {
  std::string out;
  url_internal::append_encoded(out, remove_tabs_and_newlines(value), url_internal::kFragmentSet);
  return out;
}

// ---- Tokens ------------------------------------------------------------------

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

// The value holds the useful text without its syntax: "id" for :id, "\d+" for (\d+), ":" for an
// escaped colon. The index still points at the first character of the syntax, which lets
// ConstructorParser cut raw pattern text out of the input.
struct Token {
  TokenType type;
  std::size_t index;  // where the token begins in the input
  std::string value;
};

enum class TokenizePolicy { Strict, Lenient };

// Splits a pattern into tokens in one pass. Positions count code points, not bytes, and the list
// ends with an End token, so it is not empty even for empty input.
Result<std::vector<Token>> tokenize(const std::u32string& input, TokenizePolicy policy) {
  std::vector<Token> tokens;
  const std::size_t n = input.size();
  std::size_t index = 0;
  // Records the token at the current index and then moves the index to next. The index must not be
  // advanced before the call, or the token would get the wrong start.
  auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t length) {
    tokens.push_back({type, index, to_utf8(std::u32string_view(input).substr(value_pos, length))});
    index = next;
  };
  // In lenient mode the offending character alone becomes a token and scanning resumes right after
  // it. A failed "(" therefore does not swallow the text behind it, which is read again as
  // ordinary characters.
  auto error = [&](std::size_t next, std::size_t value_pos, std::string_view why) -> Result<void> {
    if (policy == TokenizePolicy::Strict) return invalid(why);
    add(TokenType::InvalidChar, next, value_pos, 1);
    return {};
  };

  while (index < n) {
    const char32_t c = input[index];
    const std::size_t next = index + 1;
    if (c == '*') {
      add(TokenType::Asterisk, next, index, 1);
    } else if (c == '+' || c == '?') {
      add(TokenType::OtherModifier, next, index, 1);
    } else if (c == '\\') {
      if (index == n - 1) {
        BW_TRY(error(next, index, "a pattern ends with \\"));
        continue;
      }
      // The value skips the backslash while the token's index stays on it, and the scan jumps over
      // both characters.
      add(TokenType::EscapedChar, next + 1, next, 1);
    } else if (c == '{') {
      add(TokenType::Open, next, index, 1);
    } else if (c == '}') {
      add(TokenType::Close, next, index, 1);
    } else if (c == ':') {
      // For ":id" this runs from 1 to 3 and the value is the two characters "id". If no name
      // character follows the colon, pos stays at next and the error branch is taken.
      std::size_t pos = next;
      while (pos < n && is_name_code_point(input[pos], pos == next)) ++pos;
      if (pos <= next) {
        BW_TRY(error(next, index, "a group name is missing after :"));
        continue;
      }
      add(TokenType::Name, pos, next, pos - next);
    } else if (c == '(') {
      // Finds the matching ")" by counting depth. For "(\d+)" start is 1 and pos ends at 5, just
      // past the bracket, so the value is 5 - 1 - 1 = 3 characters long. "()" gives a length of 0
      // and is refused.
      int depth = 1;
      std::size_t pos = next;
      const std::size_t start = pos;
      bool failed = false;
      std::string why;
      while (pos < n) {
        const char32_t rc = input[pos];
        if (rc >= 0x80) {
          why = "a regular expression group holds a character that is not ASCII";
          failed = true;
          break;
        }
        if (pos == start && rc == '?') {
          why = "a regular expression group begins with ?";
          failed = true;
          break;
        }
        if (rc == '\\') {
          // An escape is skipped as a pair, so "\)" does not close the group. The escaped
          // character needs its own ASCII check here because the loop will not visit it.
          if (pos == n - 1 || input[pos + 1] >= 0x80) {
            why = "a regular expression group holds a bad escape";
            failed = true;
            break;
          }
          pos += 2;
          continue;
        }
        if (rc == ')') {
          if (--depth == 0) {
            ++pos;
            break;
          }
        } else if (rc == '(') {
          ++depth;
          // A bare "(" would add a capture of its own and shift the numbering that match uses to
          // pair captures with group names. "(?:" passes because a "?" follows.
          if (pos == n - 1 || input[pos + 1] != '?') {
            why = "a regular expression group holds a capturing group";
            failed = true;
            break;
          }
        }
        ++pos;
      }
      if (!failed && depth != 0) {
        why = "a regular expression group is not closed";
        failed = true;
      }
      if (!failed && pos - start - 1 == 0) {
        why = "a regular expression group is empty";
        failed = true;
      }
      if (failed) {
        BW_TRY(error(next, index, why));
        continue;
      }
      add(TokenType::Regexp, pos, start, pos - start - 1);
    } else {
      add(TokenType::Char, next, index, 1);
    }
  }
  add(TokenType::End, index, index, 0);
  return tokens;
}

// ---- Parts -----------------------------------------------------------------

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

std::string_view modifier_text(Modifier m) {
  switch (m) {
    case Modifier::Optional: return "?";
    case Modifier::ZeroOrMore: return "*";
    case Modifier::OneOrMore: return "+";
    case Modifier::None: break;
  }
  return "";
}

// One piece of a parsed pattern. For FixedText only value and modifier are used. The other types
// carry a name, with prefix and suffix as the literal text around the group that repeats or
// disappears along with it. The value is filled in for Regexp but left empty for both wildcard
// types, whose expression is rebuilt from the options.
struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  Modifier modifier = Modifier::None;
  std::string name, prefix, suffix;
};

struct PatternOptions {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  RegexCase letter_case = RegexCase::Sensitive;
};

constexpr std::string_view kFullWildcard = ".*";

// Matches a run without the delimiter, as short as possible: "/" gives "[^\/]+?". An empty
// delimiter gives "[^]+?", which in ECMAScript syntax accepts any character.
std::string segment_wildcard(const PatternOptions& options) {
  return "[^" + escape_regexp(options.delimiter) + "]+?";
}

// Turns tokens into parts with a single forward pass and no backtracking. Plain characters gather
// in pending_ and become one FixedText part when a group or the end is reached. This lets the
// encoder see the longest run of text at once, which matters for rules spanning several
// characters, such as dot segments in a path.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options, const Canonicalize& encode)
      : tokens_(std::move(tokens)), options_(options), encode_(encode), segment_(segment_wildcard(options)) {}

  // With "/" as the prefix option, "/books/:id" collects "/books" in pending_. The second "/" is
  // then consumed together with the name and becomes the prefix of the id part. The result is
  // FixedText "/books" followed by a SegmentWildcard named "id". Call it once per parser, since it
  // moves the parts out.
  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = consume(TokenType::Char);
      const Token* name_token = consume(TokenType::Name);
      const Token* regexp_token = consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_token) {
        std::string prefix = char_token ? char_token->value : "";
        // A character other than the configured prefix is ordinary text that happens to stand
        // before the group. In "a:id" the "a" joins the pending text and the group gets no prefix.
        // This has to happen before the flush, or the text would land after the group.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        BW_TRY(flush_pending());
        const Token* modifier = consume_modifier();
        BW_TRY(add_part(prefix, name_token, regexp_token, "", modifier));
        continue;
      }
      const Token* fixed = char_token ? char_token : consume(TokenType::EscapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      // Braces set the prefix and suffix explicitly. In "{foo}" the first consume_text takes
      // everything, so the suffix stays empty and add_part receives only a prefix.
      if (consume(TokenType::Open)) {
        std::string prefix = consume_text();
        name_token = consume(TokenType::Name);
        regexp_token = consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (!consume(TokenType::Close)) return invalid("a { group is not closed");
        const Token* modifier = consume_modifier();
        BW_TRY(add_part(prefix, name_token, regexp_token, suffix, modifier));
        continue;
      }
      // Reached at the end of the tokens, or at one that cannot start anything, such as a stray
      // "}" or a modifier with nothing before it. The latter is reported as unexpected.
      BW_TRY(flush_pending());
      if (!consume(TokenType::End)) return invalid(fmt::format("unexpected {}", tokens_[index_].value));
    }
    return std::move(parts_);
  }

 private:
  const Token* consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* consume_modifier() {
    if (const Token* t = consume(TokenType::OtherModifier)) return t;
    return consume(TokenType::Asterisk);
  }
  // An asterisk directly after a name is left alone so that consume_modifier picks it up: ":id*"
  // is a repeated group, while a lone "*" is a wildcard.
  const Token* consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = consume(TokenType::Regexp);
    if (!t && !name_token) t = consume(TokenType::Asterisk);
    return t;
  }
  std::string consume_text() {
    std::string out;
    while (true) {
      const Token* t = consume(TokenType::Char);
      if (!t) t = consume(TokenType::EscapedChar);
      if (!t) break;
      out += t->value;
    }
    return out;
  }

  // pending_ is cleared only after encoding succeeds, and empty text adds no part, so callers can
  // flush unconditionally.
  Result<void> flush_pending() {
    if (pending_.empty()) return {};
    auto encoded = BW_TRY(encode_(pending_));
    pending_.clear();
    parts_.push_back({PartType::FixedText, std::move(encoded), Modifier::None, "", "", ""});
    return {};
  }

  // Builds a part from whatever was consumed: plain braces, braces with a modifier, or a real
  // group. The token pointers refer into tokens_, which does not change during parsing.
  Result<void> add_part(const std::string& prefix, const Token* name_token, const Token* regexp_token,
                        const std::string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::None;
    if (modifier_token) {
      modifier = modifier_token->value == "?"   ? Modifier::Optional
                 : modifier_token->value == "*" ? Modifier::ZeroOrMore
                                                : Modifier::OneOrMore;
    }
    // "{foo}" without a modifier means the same as "foo", so it joins the pending text and can
    // merge with its neighbours.
    if (!name_token && !regexp_token && modifier == Modifier::None) {
      pending_ += prefix;
      return {};
    }
    // The earlier text has to be stored before this part, or the two would swap places in the
    // generated regexp.
    if (auto r = flush_pending(); !r) return r;
    if (!name_token && !regexp_token) {
      if (prefix.empty()) return {};
      auto encoded = BW_TRY(encode_(prefix));
      parts_.push_back({PartType::FixedText, std::move(encoded), modifier, "", "", ""});
      return {};
    }
    std::string regexp;
    if (!regexp_token) {
      regexp = segment_;
    } else if (regexp_token->type == TokenType::Asterisk) {
      regexp = kFullWildcard;
    } else {
      regexp = regexp_token->value;
    }
    PartType type = PartType::Regexp;
    // A hand-written group with the same text as a built-in wildcard is folded into that type.
    // "(.*)" is thus treated exactly like "*" and does not count as a regexp group in
    // has_regexp_groups.
    if (regexp == segment_) {
      type = PartType::SegmentWildcard;
      regexp.clear();
    } else if (regexp == kFullWildcard) {
      type = PartType::FullWildcard;
      regexp.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    for (const Part& p : parts_) {
      if (p.type != PartType::FixedText && p.name == name) return invalid(fmt::format("duplicate group name {}", name));
    }
    auto encoded_prefix = BW_TRY(encode_(prefix));
    auto encoded_suffix = BW_TRY(encode_(suffix));
    parts_.push_back({type, std::move(regexp), modifier, std::move(name), std::move(encoded_prefix),
                      std::move(encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  // Options and encoder are held by reference, so the caller's objects must outlive the parser.
  const PatternOptions& options_;
  const Canonicalize& encode_;
  std::string segment_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

// Emits an anchored expression with one capturing group per part that is not fixed text, and
// appends that part's name to names in the same order. match depends on this pairing. In the
// pathname "/books/:id" produces "^\/books(?:\/([^\/]+?))$".
std::string generate_regexp(const std::vector<Part>& parts, const PatternOptions& options,
                            std::vector<std::string>& names) {
  std::string out = "^";
  for (const Part& part : parts) {
    const std::string_view mod = modifier_text(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        out += escape_regexp(part.value);
      } else {
        out += "(?:" + escape_regexp(part.value) + ")" + std::string(mod);
      }
      continue;
    }
    names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::SegmentWildcard) value = segment_wildcard(options);
    if (part.type == PartType::FullWildcard) value = kFullWildcard;
    const bool single = part.modifier == Modifier::None || part.modifier == Modifier::Optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        out += "(" + value + ")" + std::string(mod);
      } else {
        // The repetition sits inside the capture, so the group returns everything that was
        // repeated. With the modifier outside, it would hold just the last round.
        out += "((?:" + value + ")" + std::string(mod) + ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp(part.prefix), suffix = escape_regexp(part.suffix);
    if (single) {
      out += "(?:" + prefix + "(" + value + ")" + suffix + ")" + std::string(mod);
      continue;
    }
    // Repeats the group with suffix and prefix between the rounds, while the outermost prefix and
    // suffix stay outside the capture. For "/:x+" the input "/a/b" gives x = "a/b". The inner part
    // demands at least one round, so "*" is made by marking the whole expression optional.
    out += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    if (part.modifier == Modifier::ZeroOrMore) out += "?";
  }
  out += "$";
  return out;
}

// Returns 0 for empty text. Callers check for emptiness beforehand where the difference matters.
char32_t first_code_point(std::string_view s) {
  auto cps = to_code_points(s);
  return cps.empty() ? 0 : cps.front();
}
char32_t last_code_point(std::string_view s) {
  auto cps = to_code_points(s);
  return cps.empty() ? 0 : cps.back();
}

// Writes the parts back as pattern text that should parse to the same parts. Most of the work is
// finding the places where pieces set side by side would read differently, and adding braces, a
// backslash or the longer "(.*)" form there.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        out += escape_pattern(part.value);
      } else {
        out += "{" + escape_pattern(part.value) + "}" + std::string(modifier_text(part.modifier));
      }
      continue;
    }
    const bool custom_name = !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
    // Without braces the syntax has no way to express a suffix, or a prefix other than the one the
    // options imply.
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare name would absorb what follows. ":id" before the text "x" would read as ":idx", and
    // before an unnamed group "(\d)" it would take that group as its own expression. The braces in
    // "{:id}x" prevent both.
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == Modifier::None && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping = !next->value.empty() && is_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = is_ascii_digit(static_cast<unsigned char>(next->name[0]));
      }
    }
    // Fixed text ending in the prefix character would hand it over to this group on reading. "/"
    // followed by a group without a prefix is therefore written "/{:id}" rather than "/:id".
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::FixedText &&
        !previous->value.empty() && !options.prefix.empty() &&
        last_code_point(previous->value) == first_code_point(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) out += "{";
    out += escape_pattern(part.prefix);
    if (custom_name) out += ":" + part.name;
    if (part.type == PartType::Regexp) {
      out += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      out += "(" + segment_wildcard(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      // A short "*" is written only where it cannot be taken for the modifier of the previous
      // group. After ":a" without a modifier it would turn into ":a*", so "(.*)" is written
      // instead.
      if (!custom_name && (!previous || previous->type == PartType::FixedText ||
                           previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
        out += "*";
      } else {
        out += "(" + std::string(kFullWildcard) + ")";
      }
    }
    // Keeps the name apart from a suffix that begins with a name character: the name "a" with
    // suffix "b" becomes "{:a\b}".
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_name_code_point(first_code_point(part.suffix), false)) {
      out += "\\";
    }
    out += escape_pattern(part.suffix);
    if (needs_grouping) out += "}";
    out += modifier_text(part.modifier);
  }
  return out;
}

// Runs the whole pipeline for one component. The encoder applies to the literal text inside the
// pattern, not to names or regexp groups. A regexp the engine rejects is reported as an invalid
// pattern.
Result<UrlPattern::Component> compile_component(std::string_view input, const Canonicalize& encode,
                                                const PatternOptions& options) {
  auto tokens = BW_TRY(tokenize(to_code_points(input), TokenizePolicy::Strict));
  auto parts = BW_TRY(PatternParser(std::move(tokens), options, encode).run());
  std::vector<std::string> names;
  const std::string regexp = generate_regexp(parts, options, names);
  auto regex = EcmaRegex::compile(regexp, options.letter_case);
  if (!regex) return invalid(regex.error().message);
  const bool has_regexp_groups = std::any_of(parts.begin(), parts.end(),
                                             [](const Part& p) { return p.type == PartType::Regexp; });
  return UrlPattern::Component{generate_pattern_string(parts, options), std::move(*regex), std::move(names),
                               has_regexp_groups};
}

// The protocol is itself a pattern, so it is tested against each special name instead of being
// compared: "http{s}?" and "*" both count as special. An error while executing counts as no match.
bool matches_special_scheme(const UrlPattern::Component& protocol) {
  for (const SpecialScheme& s : kSpecialSchemes) {
    auto r = protocol.regex.exec(s.name);
    if (r && *r) return true;
  }
  return false;
}

// ---- Components given one by one ------------------------------------------

using Fields = std::array<std::optional<std::string>, 8>;

// The position in the array is the numeric value of the UrlComponent, since idx is a plain cast.
// The order here must follow the enumerators.
Fields fields_of(const UrlPatternInit& init) {
  return {init.protocol, init.username, init.password, init.hostname,
          init.port,     init.pathname, init.search,   init.hash};
}

constexpr std::size_t idx(UrlComponent c) { return static_cast<std::size_t>(c); }

enum class InitType { Pattern, Url };

// Text taken from a base URL is literal. In pattern mode it is escaped, so a "*" in the base path
// does not turn into a wildcard.
std::string process_base_text(std::string_view text, InitType type) {
  return type == InitType::Pattern ? escape_pattern(text) : std::string(text);
}

// In pattern mode a leading slash may also be written as "\/" or "{/", and both count as absolute.
bool is_absolute_pathname(std::string_view p, InitType type) {
  if (p.empty()) return false;
  if (p[0] == '/') return true;
  if (type == InitType::Url || p.size() < 2) return false;
  return (p[0] == '\\' || p[0] == '{') && p[1] == '/';
}

// Merges given components with the base URL. The passed result supplies the starting values:
// create passes unset fields to see what is missing, exec passes empty strings so that each one
// can be read. In Url mode the given values are canonicalized here; in Pattern mode they stay raw,
// because compile_component encodes their literal pieces later.
Result<Fields> process_init(const UrlPatternInit& init, InitType type, Fields result) {
  using C = UrlComponent;
  const Fields given = fields_of(init);
  auto has = [&](C c) { return given[idx(c)].has_value(); };
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return invalid(fmt::format("invalid base URL {}", *init.base_url));
    base = std::move(*parsed);
    auto strip = [](std::string s) {
      if (!s.empty()) s.erase(0, 1);
      return s;
    };
    if (!has(C::Protocol)) result[idx(C::Protocol)] = process_base_text(base->scheme(), type);
    if (type != InitType::Pattern && !has(C::Protocol) && !has(C::Hostname) && !has(C::Port) && !has(C::Username)) {
      result[idx(C::Username)] = process_base_text(base->username(), type);
    }
    if (type != InitType::Pattern && !has(C::Protocol) && !has(C::Hostname) && !has(C::Port) && !has(C::Username) &&
        !has(C::Password)) {
      result[idx(C::Password)] = process_base_text(base->password(), type);
    }
    if (!has(C::Protocol) && !has(C::Hostname)) {
      result[idx(C::Hostname)] = process_base_text(base->hostname(), type);
    }
    if (!has(C::Protocol) && !has(C::Hostname) && !has(C::Port)) {
      result[idx(C::Port)] = process_base_text(base->port(), type);
    }
    if (!has(C::Protocol) && !has(C::Hostname) && !has(C::Port) && !has(C::Pathname)) {
      result[idx(C::Pathname)] = process_base_text(base->pathname(), type);
    }
    if (!has(C::Protocol) && !has(C::Hostname) && !has(C::Port) && !has(C::Pathname) && !has(C::Search)) {
      result[idx(C::Search)] = process_base_text(strip(base->search()), type);
    }
    if (!has(C::Protocol) && !has(C::Hostname) && !has(C::Port) && !has(C::Pathname) && !has(C::Search) &&
        !has(C::Hash)) {
      result[idx(C::Hash)] = process_base_text(strip(base->hash()), type);
    }
  }
  const bool pattern = type == InitType::Pattern;
  auto set = [&](C c, Result<std::string> value) -> Result<void> {
    result[idx(c)] = BW_TRY(std::move(value));
    return {};
  };
  if (has(C::Protocol)) {
    std::string v = *init.protocol;
    // The trailing colon is optional for the caller, as are the leading "?" of search and "#" of
    // hash below.
    if (v.ends_with(':')) v.pop_back();
    BW_TRY(set(C::Protocol, pattern ? Result<std::string>(v) : canonicalize_protocol(v)));
  }
  if (has(C::Username)) {
    BW_TRY(set(C::Username, pattern ? Result<std::string>(*init.username) : canonicalize_userinfo(*init.username)));
  }
  if (has(C::Password)) {
    BW_TRY(set(C::Password, pattern ? Result<std::string>(*init.password) : canonicalize_userinfo(*init.password)));
  }
  if (has(C::Hostname)) {
    BW_TRY(set(C::Hostname, pattern ? Result<std::string>(*init.hostname) : canonicalize_hostname(*init.hostname)));
  }
  // Read only after inheritance and the protocol step, because port and pathname need the final
  // protocol, whether it was given or came from the base.
  const std::string protocol = result[idx(C::Protocol)].value_or("");
  if (has(C::Port)) {
    BW_TRY(set(C::Port, pattern ? Result<std::string>(*init.port) : canonicalize_port(*init.port, protocol)));
  }
  if (has(C::Pathname)) {
    std::string path = *init.pathname;
    // A relative path replaces everything after the last slash of the base path: "c" against
    // "/a/b" becomes "/a/c". An opaque base path has no segments to resolve against, so the path
    // is left as it is.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(path, type)) {
      const std::string base_path = process_base_text(base->pathname(), type);
      if (auto slash = base_path.rfind('/'); slash != std::string::npos) {
        path = base_path.substr(0, slash + 1) + path;
      }
    }
    Result<std::string> v = path;
    if (!pattern) {
      // With no protocol at all the path is treated like that of a special scheme.
      v = protocol.empty() || special_scheme(protocol) ? canonicalize_pathname(path)
                                                        : canonicalize_opaque_pathname(path);
    }
    BW_TRY(set(C::Pathname, std::move(v)));
  }
  if (has(C::Search)) {
    std::string v = *init.search;
    if (v.starts_with('?')) v.erase(0, 1);
    BW_TRY(set(C::Search, pattern ? Result<std::string>(v) : canonicalize_search(v)));
  }
  if (has(C::Hash)) {
    std::string v = *init.hash;
    if (v.starts_with('#')) v.erase(0, 1);
    BW_TRY(set(C::Hash, pattern ? Result<std::string>(v) : canonicalize_hash(v)));
  }
  return result;
}

// ---- Constructor strings -----------------------------------------------------

class ConstructorParser {
 public:
  explicit ConstructorParser(std::string_view input) : input_(to_code_points(input)) {}

  Result<UrlPatternInit> run() {
    tokens_ = BW_TRY(tokenize(input_, TokenizePolicy::Lenient));
    while (index_ < tokens_.size()) {
      // Reset in each round because change_state and rewind set it to 0. They have already placed
      // index_ on the token to examine next, and another step would skip it.
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        // No protocol separator was found, so the string is relative. It is read again from the
        // start and its first character decides between hash, search and pathname.
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            BW_TRY(change_state(State::Hash, 1));
          } else if (is_search_prefix()) {
            BW_TRY(change_state(State::Search, 1));
          } else {
            BW_TRY(change_state(State::Pathname, 0));
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::Authority) {
          rewind();
          state_ = State::Hostname;
          index_ += increment_;
          continue;
        }
        BW_TRY(change_state(State::Done, 0));
        break;
      }
      if (tokens_[index_].type == TokenType::Open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      // Separators inside braces belong to the group and do not end a component. The closing brace
      // itself goes on to step, where it matches no separator.
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      BW_TRY(step());
      index_ += increment_;
    }
    // A host without a port means the default port. If it stayed unset, create would fill in "*"
    // and accept any port.
    if (result_.hostname && !result_.port) result_.port = "";
    return result_;
  }

 private:
  enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

  Result<void> step() {
    switch (state_) {
      case State::Init:
        if (is_protocol_suffix()) {
          rewind();
          state_ = State::Protocol;
        }
        break;
      case State::Protocol:
        if (is_protocol_suffix()) {
          protocol_special_ = BW_TRY(protocol_matches_special_scheme());
          State next = State::Pathname;
          std::size_t skip = 1;
          // Two slashes lead to an authority with any protocol. A special protocol leads there
          // even without them, in which case only the colon is skipped.
          if (next_is_authority_slashes()) {
            next = State::Authority;
            skip = 3;
          } else if (protocol_special_) {
            next = State::Authority;
          }
          return change_state(next, skip);
        }
        break;
      case State::Authority:
        if (is_char(index_, "@")) {
          rewind();
          state_ = State::Username;
        } else if (is_char(index_, "/") || is_search_prefix() || is_hash_prefix()) {
          rewind();
          state_ = State::Hostname;
        }
        break;
      case State::Username:
        if (is_char(index_, ":")) return change_state(State::Password, 1);
        if (is_char(index_, "@")) return change_state(State::Hostname, 1);
        break;
      case State::Password:
        if (is_char(index_, "@")) return change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        // Colons inside brackets belong to an IPv6 address, so in "[::1]:80" only the last one
        // starts the port.
        if (is_char(index_, "[")) {
          ++ipv6_depth_;
        } else if (is_char(index_, "]")) {
          --ipv6_depth_;
        } else if (is_char(index_, ":") && ipv6_depth_ == 0) {
          return change_state(State::Port, 1);
        } else if (is_char(index_, "/")) {
          return change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          return change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          return change_state(State::Hash, 1);
        }
        break;
      case State::Port:
        if (is_char(index_, "/")) return change_state(State::Pathname, 0);
        if (is_search_prefix()) return change_state(State::Search, 1);
        if (is_hash_prefix()) return change_state(State::Hash, 1);
        break;
      case State::Pathname:
        if (is_search_prefix()) return change_state(State::Search, 1);
        if (is_hash_prefix()) return change_state(State::Hash, 1);
        break;
      case State::Search:
        if (is_hash_prefix()) return change_state(State::Hash, 1);
        break;
      case State::Hash:
      case State::Done:
        break;
    }
    return {};
  }

  // Returns null for Init, Authority and Done, which have no component of their own to store.
  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::Protocol: return &result_.protocol;
      case State::Username: return &result_.username;
      case State::Password: return &result_.password;
      case State::Hostname: return &result_.hostname;
      case State::Port: return &result_.port;
      case State::Pathname: return &result_.pathname;
      case State::Search: return &result_.search;
      case State::Hash: return &result_.hash;
      default: return nullptr;
    }
  }

  Result<void> change_state(State next, std::size_t skip) {
    if (auto* f = field(state_)) *f = component_string();
    if (state_ != State::Init && next != State::Done) {
      const bool before_host = state_ == State::Protocol || state_ == State::Authority ||
                               state_ == State::Username || state_ == State::Password;
      const bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
      if (before_host && (next == State::Port || next == State::Pathname || next == State::Search ||
                          next == State::Hash) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (before_path && (next == State::Search || next == State::Hash) && !result_.pathname) {
        result_.pathname = protocol_special_ ? "/" : "";
      }
      if ((before_path || state_ == State::Pathname) && next == State::Hash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
    return {};
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }

  // Looking past the end yields the End token, so next_is_authority_slashes can read two tokens
  // ahead without a bounds check.
  const Token& safe_token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }

  bool is_char(std::size_t i, std::string_view value) const {
    const Token& t = safe_token(i);
    if (t.value != value) return false;
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
  }
  bool is_protocol_suffix() const { return is_char(index_, ":"); }
  bool next_is_authority_slashes() const { return is_char(index_ + 1, "/") && is_char(index_ + 2, "/"); }
  bool is_hash_prefix() const { return is_char(index_, "#"); }
  // "?" is both a modifier and the start of the search. After a name, a regexp group, a closing
  // brace or an asterisk it is a modifier, as in "/:id?"; elsewhere, as in "/a?b", it opens the
  // search. An escaped "\?" is accepted in any position.
  bool is_search_prefix() const {
    if (is_char(index_, "?")) return true;
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return !(previous == TokenType::Name || previous == TokenType::Regexp || previous == TokenType::Close ||
             previous == TokenType::Asterisk);
  }

  // Cuts the raw input between token positions rather than joining token values, so that colons,
  // brackets and backslashes survive for the later compilation.
  std::string component_string() const {
    const std::size_t begin = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return to_utf8(std::u32string_view(input_).substr(begin, end - begin));
  }

  // The protocol may contain groups, so it is compiled here for this test alone; create compiles
  // it again for the finished pattern. A malformed protocol makes the whole parse fail.
  Result<bool> protocol_matches_special_scheme() const {
    auto component = BW_TRY(compile_component(component_string(), canonicalize_protocol, PatternOptions{}));
    return matches_special_scheme(component);
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  int group_depth_ = 0;
  int ipv6_depth_ = 0;
  bool protocol_special_ = false;
  State state_ = State::Init;
};

// Recognizes a literal "[" at the start, also when written "{[" or "\[". create then picks the
// encoder that accepts fragments of an address.
bool is_ipv6_pattern(std::string_view hostname) {
  if (hostname.size() < 2) return false;
  return hostname[0] == '[' || ((hostname[0] == '{' || hostname[0] == '\\') && hostname[1] == '[');
}

std::string without_first(std::string s) {
  if (!s.empty()) s.erase(0, 1);
  return s;
}

}  // namespace

Result<UrlPattern> UrlPattern::create(const UrlPatternInput& input, std::optional<std::string_view> base_url,
                                      RegexCase letter_case) {
  UrlPatternInit init;
  if (const auto* text = std::get_if<std::string>(&input)) {
    init = BW_TRY(ConstructorParser(*text).run());
    if (!base_url && !init.protocol) return invalid("a relative pattern needs a base URL");
    if (base_url) init.base_url = std::string(*base_url);
  } else {
    if (base_url) return invalid("a base URL cannot be given beside components");
    init = std::get<UrlPatternInit>(input);
  }
  auto processed = BW_TRY(process_init(init, InitType::Pattern, Fields{}));
  Fields& f = processed;
  // A component that was neither given nor inherited matches anything.
  for (auto& value : f) {
    if (!value) value = "*";
  }
  using C = UrlComponent;
  // Makes "https" with port "443" equal to a pattern without a port, since a parsed URL reports
  // its default port as empty. This compares the raw protocol text, so a pattern such as
  // "http{s}?" keeps its port.
  if (const SpecialScheme* s = special_scheme(*f[idx(C::Protocol)]); s && *f[idx(C::Port)] == s->default_port) {
    f[idx(C::Port)] = "";
  }

  const PatternOptions defaults;
  // The dot as delimiter makes a named group in a hostname match a single label: ":sub.a.com"
  // accepts "x.a.com" but not "x.y.a.com".
  const PatternOptions hostname_options{".", "", RegexCase::Sensitive};
  std::vector<Component> components;
  // Appends to components, so the calls below must run in the order of UrlComponent; match and the
  // protocol lookup use the position.
  auto add = [&](C c, const Canonicalize& encode, const PatternOptions& options) -> Result<void> {
    components.push_back(BW_TRY(compile_component(*f[idx(c)], encode, options)));
    return {};
  };
  const Canonicalize port = [](std::string_view v) { return canonicalize_port(v, std::nullopt); };
  const std::string& hostname = *f[idx(C::Hostname)];
  BW_TRY(add(C::Protocol, canonicalize_protocol, defaults));
  BW_TRY(add(C::Username, canonicalize_userinfo, defaults));
  BW_TRY(add(C::Password, canonicalize_userinfo, defaults));
  BW_TRY(add(C::Hostname, is_ipv6_pattern(hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
             hostname_options));
  BW_TRY(add(C::Port, port, defaults));
  PatternOptions options = defaults;
  // The requested letter case applies to pathname, search and hash only. The components before
  // them use the default options or the case-sensitive hostname options.
  options.letter_case = letter_case;
  // Only a hierarchical path has segments, where "/" is both delimiter and automatic prefix. The
  // protocol has to be compiled before this test.
  if (matches_special_scheme(components[idx(C::Protocol)])) {
    BW_TRY(add(C::Pathname, canonicalize_pathname, PatternOptions{"/", "/", letter_case}));
  } else {
    BW_TRY(add(C::Pathname, canonicalize_opaque_pathname, options));
  }
  BW_TRY(add(C::Search, canonicalize_search, options));
  BW_TRY(add(C::Hash, canonicalize_hash, options));
  return UrlPattern(std::move(components));
}

bool UrlPattern::has_regexp_groups() const {
  return std::any_of(components_.begin(), components_.end(), [](const Component& c) { return c.has_regexp_groups; });
}

// Stops at the first component that does not match and returns an empty optional. An error from
// the regex engine is passed on as an error, distinct from no match.
Result<std::optional<UrlPatternResult>> UrlPattern::match(const std::array<std::string, 8>& values) const {
  UrlPatternResult result;
  for (std::size_t i = 0; i < 8; ++i) {
    const Component& component = components_[i];
    auto exec = BW_TRY(component.regex.exec(values[i]));
    if (!exec) return std::optional<UrlPatternResult>();
    UrlPatternComponentResult& out = result.components[i];
    out.input = values[i];
    for (std::size_t g = 0; g < component.group_names.size(); ++g) {
      std::optional<std::string> value;
      // Entry 0 is the whole match, so name g belongs to entry g + 1.
      if (g + 1 < exec->size()) value = (*exec)[g + 1];
      out.groups.emplace_back(component.group_names[g], std::move(value));
    }
  }
  return std::optional<UrlPatternResult>(std::move(result));
}

namespace {
// The "?" and "#" are removed because the compiled components do not contain them: "?q=1" is
// matched as "q=1".
std::array<std::string, 8> values_of(const Url& url) {
  return {std::string(url.scheme()), url.username(), url.password(),
          url.hostname(),            url.port(),     url.pathname(),
          without_first(url.search()), without_first(url.hash())};
}
}  // namespace

// Input that cannot be parsed, or a base URL that cannot, is reported as no match. Passing a base
// URL beside components is misuse by the caller and gives an error.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInput& input,
                                                         std::optional<std::string_view> base_url) const {
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    if (base_url) return invalid("a base URL cannot be given beside components");
    Fields empty;
    // process_init overwrites fields with values and does not clear them, so starting from empty
    // strings makes the dereference below valid for all eight.
    for (auto& v : empty) v = "";
    auto processed = process_init(*init, InitType::Url, empty);
    if (!processed) return std::optional<UrlPatternResult>();
    std::array<std::string, 8> values;
    for (std::size_t i = 0; i < 8; ++i) values[i] = *(*processed)[i];
    return match(values);
  }
  std::optional<Url> base;
  if (base_url) {
    auto parsed = Url::parse(*base_url);
    if (!parsed) return std::optional<UrlPatternResult>();
    base = std::move(*parsed);
  }
  auto url = Url::parse(std::get<std::string>(input), base ? &*base : nullptr);
  if (!url) return std::optional<UrlPatternResult>();
  return match(values_of(*url));
}

Result<bool> UrlPattern::matches(const Url& url) const {
  auto result = BW_TRY(match(values_of(url)));
  return result.has_value();
}

}  // namespace bw
