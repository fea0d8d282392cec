#pragma once
// One result type for every fallible operation. The error carries the exact text a
// page or a log line will show; tests compare texts.
#include <expected>
#include <string>
#include <utility>

namespace bw {

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <typename T = void>
using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// "<system text> (os error N)", the form every operating-system failure takes.
[[nodiscard]] std::string os_error_text(int err);
[[nodiscard]] inline std::unexpected<Error> fail_os(int err) { return fail(os_error_text(err)); }
// The system's error for a write to a pipe whose reading end is gone (EPIPE on
// Linux, ERROR_NO_DATA on Windows), in the form above.
[[nodiscard]] std::string broken_pipe_text();

}  // namespace bw
