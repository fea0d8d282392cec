#pragma once
// The process-wide worker pool for command bodies and service tasks (one thread
// per logical processor, at least two).
#include <functional>

namespace bw {

// Any thread. Runs `task` on a worker; never blocks.
void post_to_workers(std::function<void()> task);

// Stops the pool after the queued tasks ran; called once at exit.
void join_workers();

}  // namespace bw
