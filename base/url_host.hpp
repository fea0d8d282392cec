#pragma once
// Pieces of the URL parser shared between its files: percent-encode sets and the
// host parser. Not for use outside base/url*.cpp.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw::url_internal {

// A set of bytes to percent-encode. Every byte at or above 0x7F is in every set,
// so encoding a UTF-8 string byte by byte encodes each non-ASCII code point whole.
class EncodeSet {
 public:
  constexpr bool contains(unsigned char c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }
  constexpr EncodeSet plus(std::string_view chars) const {
    EncodeSet s = *this;
    for (char c : chars) s.add(static_cast<unsigned char>(c));
    return s;
  }
  static constexpr EncodeSet c0_control() {
    EncodeSet s;
    for (unsigned c = 0; c < 0x20; ++c) s.add(static_cast<unsigned char>(c));
    for (unsigned c = 0x7F; c < 0x100; ++c) s.add(static_cast<unsigned char>(c));
    return s;
  }

 private:
  constexpr void add(unsigned char c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  std::array<std::uint64_t, 4> bits_{};
};

inline constexpr EncodeSet kC0ControlSet = EncodeSet::c0_control();
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.plus(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.plus(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.plus("'");
inline constexpr EncodeSet kPathSet = kQuerySet.plus("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.plus("/:;=@[\\]|");

// Appends `c`, percent-encoded ("%" and two upper-case hex digits) when in `set`.
inline void append_encoded(std::string& out, char c, const EncodeSet& set) {
  const auto b = static_cast<unsigned char>(c);
  if (!set.contains(b)) {
    out.push_back(c);
    return;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 15]);
}

inline void append_encoded(std::string& out, std::string_view text, const EncodeSet& set) {
  for (char c : text) append_encoded(out, c, set);
}

// The host parser: `input` is the text between the authority's "@" and its port
// (or path). Returns the serialized host (a domain, a dotted IPv4 address, a
// bracketed IPv6 address or an opaque host), or nullopt when the host is invalid.
// `opaque` is set for URLs whose scheme is not special.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool opaque);

}  // namespace bw::url_internal
