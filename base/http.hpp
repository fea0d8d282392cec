#pragma once
// Header lists shared by the scheme handlers and the bridge.
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"  // Bytes, which scheme requests and replies carry

namespace bw {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// The first header of that name (ASCII case-insensitive), or nullptr.
[[nodiscard]] const std::string* find_header(const Headers& headers, std::string_view name);

}  // namespace bw
