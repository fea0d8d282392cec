#pragma once
// How the process ends when the session, not the user, ends it.
namespace bw::platform {

// Ends the process by `signal` with the signal's default action, so that the
// parent learns how it ended (a shell prints nothing, a session manager counts
// a clean logout). Never returns.
[[noreturn]] void end_by_signal(int signal);

}  // namespace bw::platform
