#include "base/result.hpp"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace bw {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, err);
}

std::string broken_pipe_text() { return os_error_text(EPIPE); }

}  // namespace bw
