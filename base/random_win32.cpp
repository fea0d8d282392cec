/*
 * Fills the whole span from the system's preferred generator, in chunks of at most 1 GiB, and
 * aborts the process if a call fails.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/random.hpp"

namespace bw {

void random_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // One call takes at most a ULONG's worth of bytes.
    const auto n = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    // A null algorithm handle needs the system-preferred flag beside it.
    NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      std::fprintf(stderr, "BCryptGenRandom: status 0x%08lx\n", static_cast<unsigned long>(status));
      std::abort();
    }
    done += n;
  }
}

}  // namespace bw
