#pragma once
// The compiled-in capability set: permission manifests and the resolved grants.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw::bridge {

enum class OriginKind { Local, Remote };

struct GrantEntry {
  OriginKind origin = OriginKind::Local;
  std::string url_pattern;  // remote entries only
  std::vector<std::string> windows;   // glob patterns
  std::vector<std::string> webviews;  // glob patterns
  std::optional<std::uint64_t> scope_id;
};

}  // namespace bw::bridge
