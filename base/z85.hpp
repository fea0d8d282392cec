#pragma once
// Z85, the Base-85 text encoding of ZeroMQ (RFC 32): every 4 bytes, read as a
// big-endian word, become 5 characters of its alphabet, most significant first.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The input length must be a multiple of 4; otherwise nullopt.
[[nodiscard]] std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace bw
