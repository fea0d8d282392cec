/*
 * Builds a 32-bit number from four random bytes, the first one highest.
 */
#include "base/random.hpp"

namespace bw {

std::uint32_t random_u32() {
  std::uint8_t b[4];
  random_fill(b);
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

}  // namespace bw
