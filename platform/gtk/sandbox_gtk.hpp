#pragma once
// The web processes' sandbox (bubblewrap, a seccomp filter, a filtered session
// bus) cannot start everywhere: a kernel or container may refuse new
// namespaces, and bubblewrap or the bus proxy may be missing. WebKit then ends
// the program with a fatal log message of its own (or, where it decides that
// bubblewrap cannot work at all, warns and would run pages unconfined).
#include <functional>
#include <string>
#include <string_view>

namespace bw::platform {

// Whether a message that WebKit logged reports that the sandbox cannot start.
[[nodiscard]] bool is_sandbox_failure(std::string_view message);

// Why the sandbox cannot start, and what would let it, told from the system
// itself: a helper program that cannot be run, namespaces refused, or else
// WebKit's own `message`.
[[nodiscard]] std::string sandbox_failure_cause(std::string_view message);

// From now on such a message runs `last_words`, writes one line naming the
// cause to stderr and ends the process with `status`, instead of WebKit's
// abort or its unconfined fallback.
void watch_sandbox_failure(std::function<void()> last_words, int status);

}  // namespace bw::platform
