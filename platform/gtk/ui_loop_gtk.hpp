#pragma once
// The UI thread's task queue on GTK: one queue drained by one idle source of the
// main loop keeps tasks strictly in posting order, which the bridge relies on
// for the order of evaluated statements.
#include <functional>

namespace bw::platform {

// Any thread. Queues `task` for the UI thread's next turn of the queue.
void gtk_post(std::function<void()> task);

// Any thread. True when no task waits in the queue.
[[nodiscard]] bool gtk_queue_empty();

// UI thread. True while a turn of the queue runs its tasks: statements that
// tasks ask a web view to evaluate then wait until the turn's tasks have run.
[[nodiscard]] bool ui_turn_running();

// Sends the statements that waited for the end of the turn, joined, one
// evaluation per web view (see script_batch.hpp); defined beside the web view.
void flush_script_batches();

}  // namespace bw::platform
