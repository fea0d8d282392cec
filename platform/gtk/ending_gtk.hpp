#pragma once
// The endings the toolkit's loop must hear about: the session's termination
// signals and the loss of the display. UI thread only.
#include <functional>

namespace bw::platform {

// Watches SIGTERM, SIGHUP and SIGINT on the UI loop (never inside a signal
// handler). The first one stops the watch, gives the three signals their default
// action back, so that a second one ends the process at once, and calls `end`
// with it. Call once, before the loop runs.
void watch_termination_signals(std::function<void(int signal)> end);

// On an X11 display: when the connection to it is lost, runs `last_words`, writes
// one line to stderr and ends the process with `status`, in place of the
// toolkit's own handler, which ends it without a word to the program.
void watch_display_loss(std::function<void()> last_words, int status);

}  // namespace bw::platform
