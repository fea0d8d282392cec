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

// Propagating a failure: `auto key = BW_TRY(args.required<std::string>("key"));`
// evaluates its operand, a Result, once; on failure the enclosing function
// returns that Error at once (its return type must be a Result of any value
// type), otherwise the expression is the value, moved out (nothing for a
// Result<void>). A body then reads as one line per step.
//
// It is a statement expression, which g++, clang and mingw-w64 all take
// (`__extension__` keeps -Wpedantic quiet); it is therefore not for use in a
// constant expression, a default argument or a coroutine. An error that must be
// rewritten on the way out (wrapped in an argument refusal, say) is spelled out
// with `if (!r) return ...;` instead.
#define BW_TRY(...)                                                        \
  __extension__({                                                          \
    auto bw_try_result_ = (__VA_ARGS__);                                   \
    if (!bw_try_result_) [[unlikely]]                                      \
      return ::std::unexpected(::std::move(bw_try_result_).error());       \
    *::std::move(bw_try_result_);                                          \
  })

// "<system text> (os error N)", the form every operating-system failure takes.
[[nodiscard]] std::string os_error_text(int err);
[[nodiscard]] inline std::unexpected<Error> fail_os(int err) { return fail(os_error_text(err)); }
// The system's error for a write to a pipe whose reading end is gone (EPIPE on
// Linux, ERROR_NO_DATA on Windows), in the form above.
[[nodiscard]] std::string broken_pipe_text();

}  // namespace bw
