#pragma once
// Bytes and header lists shared by the scheme handlers and the bridge.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

using Bytes = std::vector<std::uint8_t>;

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// The first header of that name (ASCII case-insensitive), or nullptr.
[[nodiscard]] const std::string* find_header(const Headers& headers, std::string_view name);

// Percent-decodes `text`; byte sequences that are not UTF-8 stay as they are
// (callers that need text replace them).
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace bw
