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
  std::string href_;
  // Offsets into href_ of each component, filled by the parser.
  std::size_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0,
              path_start_ = 0, query_start_ = 0, fragment_start_ = 0;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  bool has_credentials_ = false;
  bool has_host_ = false;
  bool has_query_ = false, has_fragment_ = false;
  friend class UrlParser;
};

}  // namespace bw
