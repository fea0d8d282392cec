#pragma once
// A URL parsed by the WHATWG URL Standard's basic URL parser. Pages, `Origin`
// headers and capability entries all go through it, so it must accept and refuse
// exactly what a browser does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace bw {

class Url {
 public:
  // Parses `input` against an optional base. Fails with "invalid URL" (the
  // standard's validation errors are not reported individually).
  [[nodiscard]] static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // The components in their serialized forms, as the URL API's getters give them.
  const std::string& href() const { return href_; }
  std::string protocol() const;   // "https:"
  std::string_view scheme() const; // "https"
  std::string username() const;
  std::string password() const;
  std::string host() const;       // hostname plus ":port" when a port is set
  std::string hostname() const;   // serialized host: domain, IPv4, or [IPv6]
  std::string port() const;       // "" when the port is null or the scheme's default
  std::optional<std::uint16_t> port_number() const;  // the port, or null
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
  std::string origin() const;     // "null" for opaque origins
  bool has_opaque_path() const;

 private:
  // A component as a range of href_. The query and fragment ranges exclude their
  // "?" and "#".
  struct Part {
    std::uint32_t begin = 0, end = 0;
  };
  std::string_view part(Part p) const { return std::string_view(href_).substr(p.begin, p.end - p.begin); }

  std::string href_;
  Part scheme_, username_, password_, host_, path_, query_, fragment_;
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool has_query_ = false, has_fragment_ = false;
  friend class UrlParser;
};

// Percent-decodes `text`; byte sequences that are not UTF-8 stay as they are
// (callers that need text replace them).
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace bw
