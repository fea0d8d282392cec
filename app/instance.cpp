#include "app/instance.hpp"

#include <cstdint>
#include <fmt/format.h>

namespace bw::app {

std::string instance_bus_name(std::string_view identifier, std::string_view profile_dir) {
  // FNV-1a: stable across runs and builds, which a name other processes look
  // up must be. A bus name element may not start with a digit, hence the "p".
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : profile_dir) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return fmt::format("{}.p{:016x}", identifier, hash);
}

}  // namespace bw::app
