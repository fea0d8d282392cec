/*
 * Makes a random key as Z85 text and compares received text with it without stopping at the first
 * difference.
 */
#include "bridge/invoke_key.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "base/random.hpp"
#include "base/z85.hpp"

namespace bw::bridge {

InvokeKey InvokeKey::generate() {
  std::array<std::uint8_t, 16> bytes{};
  random_fill(bytes);
  auto text = z85_encode(bytes);
  // 16 is a multiple of 4, so encoding cannot fail.
  if (!text) std::abort();
  return InvokeKey(std::move(*text));
}

bool InvokeKey::matches(std::string_view received) const {
  if (received.size() != text_.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    // Differing bits gather here; once set, no later byte clears them.
    diff |= static_cast<unsigned char>(received[i] ^ text_[i]);
  }
  return diff == 0;
}

}  // namespace bw::bridge
