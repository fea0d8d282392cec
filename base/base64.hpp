#pragma once
// Base64 with the standard alphabet and padding (RFC 4648, section 4).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bw::base {

[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// The length of the encoding of `count` bytes.
[[nodiscard]] constexpr std::size_t base64_size(std::size_t count) { return (count + 2) / 3 * 4; }

// Appends the encoding to `out`, for texts that carry it among other parts.
void base64_append(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace bw::base
