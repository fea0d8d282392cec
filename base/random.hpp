#pragma once
// The operating system's cryptographic random source.
#include <cstdint>
#include <span>

namespace bw {

// Fills `out` from getrandom(2); retries on interruption. Aborts if the kernel's
// source is unavailable, since nothing safe can follow without it.
void random_fill(std::span<std::uint8_t> out);
[[nodiscard]] std::uint32_t random_u32();

}  // namespace bw
