#pragma once
// Binary data as the bridge, the scheme handlers and the services pass it.
#include <cstdint>
#include <vector>

namespace bw {

using Bytes = std::vector<std::uint8_t>;

}  // namespace bw
