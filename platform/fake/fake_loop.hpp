#pragma once
// A headless stand-in for the UI loop in unit tests: posted tasks queue up and
// run on the test's thread while it waits for a condition.
#include <chrono>
#include <functional>

namespace bw::platform::fake {

// Makes the calling thread the UI thread and routes post_to_ui() to it.
void install_loop();

// Runs posted tasks until `done` holds or `timeout` passes; returns `done()`.
bool run_until(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the tasks posted so far (and those they post) until the queue is empty.
void drain();

}  // namespace bw::platform::fake
