#pragma once
// URL patterns by the WHATWG URL Pattern Standard: a pattern of eight component
// patterns (protocol, username, password, hostname, port, pathname, search,
// hash), each with fixed text, named groups (":id"), regular-expression groups
// ("(\\d+)"), wildcards ("*"), groups in braces and the modifiers "?", "*", "+".
// A pattern is made from a constructor string ("https://*.example.com/:id")
// with an optional base URL, or from components given one by one. It accepts a
// URL when every component's expression matches the URL's component.
//
// Threads: a pattern is read-only once made and may be matched from any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/ecma_regex.hpp"
#include "base/result.hpp"
#include "base/url.hpp"

namespace bw {

// Components given one by one; an absent one is a wildcard, or comes from the
// base URL when an earlier component is absent too.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
  std::optional<std::string> base_url;
};

// A constructor string, or components.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

enum class UrlComponent { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
inline constexpr std::array<std::string_view, 8> kUrlComponentNames = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

struct UrlPatternComponentResult {
  std::string input;
  // Group names in pattern order ("0", "1" for unnamed groups); nullopt for a
  // group that took no part in the match.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  std::array<UrlPatternComponentResult, 8> components;
  const UrlPatternComponentResult& operator[](UrlComponent c) const {
    return components[static_cast<std::size_t>(c)];
  }
};

class UrlPattern {
 public:
  // Fails with "invalid URL pattern: " and the reason.
  [[nodiscard]] static Result<UrlPattern> create(const UrlPatternInput& input,
                                                 std::optional<std::string_view> base_url = {},
                                                 RegexCase letter_case = RegexCase::Sensitive);

  // The component's pattern, normalized ("/foo/(.*)" reads "/foo/*").
  [[nodiscard]] const std::string& component(UrlComponent c) const {
    return components_[static_cast<std::size_t>(c)].pattern;
  }
  [[nodiscard]] bool has_regexp_groups() const;

  // The match of `input` (a URL against an optional base, or components), or
  // nullopt when the pattern does not accept it. An error when components come
  // with a base URL, or when a component's expression gave up.
  [[nodiscard]] Result<std::optional<UrlPatternResult>> exec(
      const UrlPatternInput& input, std::optional<std::string_view> base_url = {}) const;

  // Whether the pattern accepts a parsed URL; an error when an expression gave
  // up, which a caller must not read as either answer.
  [[nodiscard]] Result<bool> matches(const Url& url) const;

  struct Component {
    std::string pattern;
    EcmaRegex regex;
    std::vector<std::string> group_names;
    bool has_regexp_groups = false;
  };

 private:
  explicit UrlPattern(std::vector<Component> components) : components_(std::move(components)) {}
  Result<std::optional<UrlPatternResult>> match(const std::array<std::string, 8>& values) const;
  std::vector<Component> components_;
};

}  // namespace bw
