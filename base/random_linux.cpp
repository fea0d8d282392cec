/*
 * Fills the whole span from getrandom, looping until no bytes remain.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/random.hpp"

namespace bw {

void random_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();
    }
    // A call may give fewer bytes than asked for, so the next one continues after them.
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace bw
