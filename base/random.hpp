#pragma once
// The operating system's cryptographic random source.
#include <cstdint>
#include <span>

namespace bw {

// Fills `out` from the system's source: getrandom(2) on Linux, retried on
// interruption; BCryptGenRandom on Windows. Aborts if the source is unavailable,
// since nothing safe can follow without it.
void random_fill(std::span<std::uint8_t> out);
[[nodiscard]] std::uint32_t random_u32();

}  // namespace bw
