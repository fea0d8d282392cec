/*
 * Parses URL text, optionally against a base URL, into one normalized string plus offsets to its
 * parts. UrlParser::parse cleans the input, run() walks it byte by byte through a state machine
 * that fills a UrlRecord, and serialize() joins the record into a Url's href_ while noting where
 * each part begins and ends. The accessors at the end cut their answers out of that string. A
 * relative reference takes what it lacks from the base's parts, which are already normalized and
 * so are copied without being encoded again.
 */
#include "base/url.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/url_host.hpp"
#include "base/utf8.hpp"

namespace bw {

using url_internal::append_encoded;
using url_internal::parse_host;

namespace {

// at() returns bytes as 0 to 255, so -1 cannot be confused with a byte of the input, not even a
// zero byte.
constexpr int kEof = -1;


// A scheme with its own parsing rules: backslashes count as slashes, and the default port is
// dropped. "file" has no default port, so its entry is nullopt.
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80},
    {"https", 443}, {"ws", 80}, {"wss", 443},
};

// Compares exactly, so the scheme must already be in lower case, as run() makes it. The pointer
// leads into a static table and stays valid; null means the scheme is not special.
const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The letter pair must be a whole segment: "C:/x" and "C|" qualify, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The percent-encoded dot counts as a dot in either case, so "%2E" is dropped just as "." is.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

}  // namespace

// The URL record while it is being parsed. The path is kept in its serialized
// form: each segment preceded by "/" (so "" is the empty list and "/" a list of
// one empty segment), or the opaque path's text.
struct UrlRecord {
  std::string scheme;
  std::string username, password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path = false;
  // An empty value still writes its "?" or "#"; nullopt writes nothing.
  std::optional<std::string> query, fragment;
};

// Serves one parse. The input and the base are borrowed, so both must outlive the parser.
class UrlParser {
 public:
  static Result<Url> parse(std::string_view input, const Url* base);

 private:
  // A state handles the byte at p and the loop then advances. A state that does "--p" first leaves
  // that same byte, or the end of input, to the next state.
  enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
    RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
    Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
  };

  UrlParser(std::string_view input, const Url* base) : in_(input), base_(base) {}
  bool run();
  Url serialize() const;

  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size()
               ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])
               : kEof;
  }
  bool special() const { return special_ != nullptr; }
  bool special_backslash(int c) const { return special() && c == '\\'; }

  void copy_base_authority();
  void copy_base_path_and_query();
  std::string_view first_segment(std::string_view path) const;
  void shorten_path();

  std::string_view in_;
  const Url* base_;
  UrlRecord url_;
  // The table entry for url_.scheme. It must be looked up again wherever the scheme is set,
  // because special() decides how slashes, hosts and queries are read.
  const SpecialScheme* special_ = nullptr;
};

void UrlParser::copy_base_authority() {
  url_.username = base_->part(base_->username_);
  url_.password = base_->part(base_->password_);
  if (base_->has_host_) {
    url_.host = std::string(base_->part(base_->host_));
  } else {
    url_.host.reset();
  }
  url_.port = base_->port_;
}

void UrlParser::copy_base_path_and_query() {
  url_.path = base_->part(base_->path_);
  if (base_->has_query_) {
    url_.query = std::string(base_->part(base_->query_));
  } else {
    url_.query.reset();
  }
}

// Skips the leading "/" and stops at the next one: for "/C:/a" the second slash is at 3, which
// gives "C:".
std::string_view UrlParser::first_segment(std::string_view path) const {
  if (path.empty()) return {};
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// Removes the last segment: "/a/b" becomes "/a", then "". For "file" a lone drive such as "/C:"
// stays, so ".." cannot climb above it. The erase relies on a non-empty path containing a "/",
// which holds for paths that are not opaque.
void UrlParser::shorten_path() {
  std::string& path = url_.path;
  if (url_.scheme == "file" && path.size() == 3 && path.find('/', 1) == std::string::npos &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
    return;
  }
  if (!path.empty()) path.erase(path.rfind('/'));
}

// Fills url_ from in_ and returns false when the input is not a valid URL. The buffer collects the
// current piece (scheme, credentials, host, port or segment) and has to be empty when a new piece
// starts, except where a drive letter is handed on to the path.
bool UrlParser::run() {
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(in_.size());

  // p is signed because it can go back to -1, which restarts the input at 0 after the increment.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url_.scheme = std::move(buffer);
          buffer.clear();
          special_ = find_special(url_.scheme);
          if (url_.scheme == "file") {
            state = State::File;
          } else if (special() && base_ != nullptr && base_->scheme() == url_.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            // Steps over the first slash, so that PathOrAuthority looks at the byte after it. If
            // that is no slash, Path supplies the lost one, since it puts "/" before each segment.
            ++p;
          } else {
            url_.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          // No scheme after all, as in "ab/c". The letters collected so far are dropped and the
          // input is read again from its start as a relative reference.
          buffer.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        // Without a base the input must have a scheme. A base with an opaque path has no segments
        // to resolve against, so it accepts nothing but a fragment.
        if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return false;
        if (base_->opaque_path_ && c == '#') {
          url_.scheme = base_->scheme();
          special_ = find_special(url_.scheme);
          url_.path = base_->part(base_->path_);
          url_.opaque_path = true;
          if (base_->has_query_) url_.query = std::string(base_->part(base_->query_));
          url_.fragment.emplace();
          state = State::Fragment;
        } else {
          state = base_->scheme() != "file" ? State::Relative : State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url_.scheme = base_->scheme();
        // Set before the test below, which needs it to know whether a backslash counts as a slash.
        special_ = find_special(url_.scheme);
        if (c == '/' || special_backslash(c)) {
          state = State::RelativeSlash;
        } else {
          // Start from the whole base and replace what the reference names. An empty reference
          // ends here with the base's path and query but without its fragment.
          copy_base_authority();
          copy_base_path_and_query();
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            // The reference has a path, so the base's query goes and its last segment is replaced:
            // "c" against "/a/b?q" shortens the path to "/a" and then gives "/a/c".
            url_.query.reset();
            shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A single slash keeps the base's credentials, host and port. The path is left empty and
          // is built from the reference alone.
          copy_base_authority();
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        // The last "@" before the host ends the credentials; an earlier one belongs to them. In
        // "a@b@h" the first adds "a" to the username and the second adds "%40" and then "b",
        // giving "a%40b".
        if (c == '@') {
          std::string* target = password_token_seen ? &url_.password : &url_.username;
          if (at_sign_seen) target->append("%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // The first ":" alone separates username from password; later ones are part of the
            // password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              target = &url_.password;
              continue;
            }
            append_encoded(*target, b, url_internal::kUserinfoSet);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
          if (at_sign_seen && buffer.empty()) return false;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return false;
          auto host = parse_host(buffer, !special());
          if (!host) return false;
          url_.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
          --p;
          if (special() && buffer.empty()) return false;
          if (buffer.empty()) {
            url_.host.emplace();
          } else {
            auto host = parse_host(buffer, !special());
            if (!host) return false;
            url_.host = std::move(*host);
          }
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Tested after each digit, so a long run of digits is refused before the number can
              // overflow. Leading zeros do no harm: "0080" is 80.
              if (port > 65535) return false;
            }
            if (special_ != nullptr && special_->default_port == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return false;
        }
        break;

      case State::File:
        url_.scheme = "file";
        special_ = find_special(url_.scheme);
        // A file URL starts with an empty host, not an absent one, so it is written with "//". The
        // base's host may replace it below.
        url_.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme() == "file") {
          if (base_->has_host_) {
            url_.host = std::string(base_->part(base_->host_));
          } else {
            url_.host.reset();
          }
          copy_base_path_and_query();
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // A reference that starts with a drive letter names a full path, so nothing of the
            // base's path is kept; otherwise its last segment is replaced.
            if (!starts_with_windows_drive_letter(in_.substr(static_cast<std::size_t>(p)))) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme() == "file") {
            if (base_->has_host_) {
              url_.host = std::string(base_->part(base_->host_));
            } else {
              url_.host.reset();
            }
            const std::string_view base_first = first_segment(base_->part(base_->path_));
            if (!starts_with_windows_drive_letter(
                    p < n ? in_.substr(static_cast<std::size_t>(p)) : std::string_view()) &&
                is_normalized_windows_drive_letter(base_first)) {
              url_.path.push_back('/');
              url_.path.append(base_first);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url_.host.emplace();
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, !special());
            if (!host) return false;
            if (*host == "localhost") host->clear();
            url_.host = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (special()) {
          state = State::Path;
          // A slash is consumed because Path writes its own; any other byte must be read again as
          // part of the path.
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url_.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || special_backslash(c) || c == '?' || c == '#') {
          const bool slash = c == '/' || special_backslash(c);
          // The buffer is complete here, so dot segments are judged whole and never stored. At the
          // end of a path they leave a trailing slash: "/a/b/.." is shortened to "/a" and becomes
          // "/a/", whereas in "/a/b/../c" the next segment brings its own.
          if (is_double_dot_segment(buffer)) {
            shorten_path();
            if (!slash) url_.path.push_back('/');
          } else if (is_single_dot_segment(buffer) && !slash) {
            url_.path.push_back('/');
          } else if (!is_single_dot_segment(buffer)) {
            // As the first segment of a file path, "C|" is rewritten as "C:", the form that
            // shorten_path() recognizes.
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url_.path.push_back('/');
            url_.path.append(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          append_encoded(buffer, static_cast<char>(c), url_internal::kPathSet);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c == ' ') {
          // Spaces in an opaque path are kept, except one directly before "?" or "#", which is
          // encoded: "a:x  #f" gives "a:x %20#f". Spaces at the end of the input were already
          // trimmed by parse().
          const int next = at(p + 1);
          url_.path.append(next == '?' || next == '#' ? "%20" : " ");
        } else if (c != kEof) {
          append_encoded(url_.path, static_cast<char>(c), url_internal::kC0ControlSet);
        }
        break;

      case State::Query:
        if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          // The set of bytes to encode in a query depends on whether the scheme is special.
          append_encoded(*url_.query, static_cast<char>(c),
                         special() ? url_internal::kSpecialQuerySet : url_internal::kQuerySet);
        }
        break;

      case State::Fragment:
        if (c != kEof) append_encoded(*url_.fragment, static_cast<char>(c), url_internal::kFragmentSet);
        break;
    }
    // The run is over once a state leaves the pointer on the end of input.
    if (p >= n) break;
  }
  return true;
}

Url UrlParser::serialize() const {
  Url out;
  std::string& h = out.href_;
  const auto pos = [&] { return static_cast<std::uint32_t>(h.size()); };
  const std::string port_text = url_.port ? std::to_string(*url_.port) : std::string();
  // The 10 leaves room for the separators, which come to at most 8 bytes with a host.
  h.reserve(url_.scheme.size() + url_.username.size() + url_.password.size() +
            (url_.host ? url_.host->size() : 0) + port_text.size() + url_.path.size() +
            (url_.query ? url_.query->size() : 0) + (url_.fragment ? url_.fragment->size() : 0) +
            10);

  h.append(url_.scheme);
  out.scheme_ = {0, pos()};
  h.push_back(':');
  if (url_.host) {
    h.append("//");
    out.username_ = {pos(), pos()};
    if (!url_.username.empty() || !url_.password.empty()) {
      h.append(url_.username);
      out.username_.end = pos();
      // Without a password this empty range stays, just before the "@".
      out.password_ = {pos(), pos()};
      if (!url_.password.empty()) {
        h.push_back(':');
        out.password_.begin = pos();
        h.append(url_.password);
        out.password_.end = pos();
      }
      h.push_back('@');
    } else {
      out.password_ = out.username_;
    }
    out.host_.begin = pos();
    h.append(*url_.host);
    out.host_.end = pos();
    if (url_.port) {
      h.push_back(':');
      h.append(port_text);
    }
  } else {
    out.username_ = out.password_ = out.host_ = {pos(), pos()};
    // Without a host, a path whose first segment is empty would read as an
    // authority ("//"); "/." keeps it a path.
    if (!url_.opaque_path && url_.path.size() > 1 && url_.path[0] == '/' && url_.path[1] == '/') {
      h.append("/.");
    }
  }
  // Taken after any "/." added above, so pathname() does not include it.
  out.path_.begin = pos();
  h.append(url_.path);
  out.path_.end = pos();
  out.query_ = {pos(), pos()};
  if (url_.query) {
    h.push_back('?');
    out.query_.begin = pos();
    h.append(*url_.query);
    out.query_.end = pos();
  }
  out.fragment_ = {pos(), pos()};
  if (url_.fragment) {
    h.push_back('#');
    out.fragment_.begin = pos();
    h.append(*url_.fragment);
    out.fragment_.end = pos();
  }
  out.port_ = url_.port;
  out.has_host_ = url_.host.has_value();
  out.opaque_path_ = url_.opaque_path;
  out.has_query_ = url_.query.has_value();
  out.has_fragment_ = url_.fragment.has_value();
  // The flags keep an empty part apart from an absent one, which equal offsets cannot do;
  // resolving against this URL later depends on them.
  return out;
}

Result<Url> UrlParser::parse(std::string_view input, const Url* base) {
  // Text that is not UTF-8 is read with U+FFFD for each bad sequence, as a page's
  // string would be; leading and trailing controls and spaces are dropped, and
  // tabs and newlines anywhere are ignored.
  std::string owned;
  // Done first, as replacing bad sequences makes a new string. `owned` holds the text that `input`
  // then views and must live until the parser is finished.
  if (!base::is_valid_utf8(input)) {
    owned = base::utf8_lossy(input);
    input = owned;
  }
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
  // trimmed as if they were controls.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  if (input.find_first_of("\t\n\r") != std::string_view::npos) {
    // Built apart from `owned`, because `input` may still be a view of it while the loop reads.
    std::string stripped;
    stripped.reserve(input.size());
    for (char c : input) {
      if (c != '\t' && c != '\n' && c != '\r') stripped.push_back(c);
    }
    owned = std::move(stripped);
    input = owned;
  }
  // Offsets are 32 bits wide. Encoding can make the result longer than the input, so the finished
  // text is measured again below; offsets that wrapped are discarded with it.
  if (input.size() > 0xFFFFFF00u) return fail("invalid URL");

  UrlParser parser(input, base);
  if (!parser.run()) return fail("invalid URL");
  Url url = parser.serialize();
  if (url.href_.size() > 0xFFFFFF00u) return fail("invalid URL");
  return url;
}

// `base` may be null, in which case the input must be an absolute URL.
Result<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::parse(input, base);
}

std::string Url::protocol() const {
  std::string out(scheme());
  out.push_back(':');
  return out;
}

std::string_view Url::scheme() const { return part(scheme_); }
// Returned as it stands in the URL, with percent escapes left in place.
std::string Url::username() const { return std::string(part(username_)); }
std::string Url::password() const { return std::string(part(password_)); }

// Host name and port. The port appears only when it is not the scheme's default, since the parser
// drops that one.
std::string Url::host() const {
  if (!has_host_) return {};
  std::string out(part(host_));
  if (port_) {
    out.push_back(':');
    out.append(std::to_string(*port_));
  }
  return out;
}

std::string Url::hostname() const { return std::string(part(host_)); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }
std::optional<std::uint16_t> Url::port_number() const { return port_; }
std::string Url::pathname() const { return std::string(part(path_)); }

// An empty query and an absent one both give "", although the URL's text keeps the "?" of the
// former.
std::string Url::search() const {
  if (query_.begin == query_.end) return {};
  return "?" + std::string(part(query_));
}

std::string Url::hash() const {
  if (fragment_.begin == fragment_.end) return {};
  return "#" + std::string(part(fragment_));
}

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL's origin is that of the URL in its path, when that is http(s).
    const auto inner = Url::parse(part(path_));
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
    return std::string(s) + "://" + host();
  }
  return "null";
}

bool Url::has_opaque_path() const { return opaque_path_; }

// Decodes each "%" followed by two hex digits, in one pass: "%41" gives "A" and "%2541" gives
// "%41". An incomplete or malformed escape such as "%4" or "%zz" is copied unchanged. The result
// is raw bytes and need not be valid UTF-8.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit_value(static_cast<unsigned char>(text[i + 1]));
      int lo = hex_digit_value(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace bw
