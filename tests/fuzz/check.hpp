#pragma once
// What every fuzz target shares: a property check that stops the run with a
// message (libFuzzer then keeps the input that broke it).
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace bw::fuzz {

inline void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace bw::fuzz
