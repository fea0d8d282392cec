#pragma once
// Posting work to the UI thread, the one thread that owns windows and web views.
#include <functional>

namespace bw::platform {

// Any thread. Runs `task` on the UI thread's loop; never blocks.
void post_to_ui(std::function<void()> task);

// True on the thread that runs the UI loop.
[[nodiscard]] bool on_ui_thread();

// UI thread. True when no task posted to the UI thread is still waiting to run,
// so work done at once cannot overtake one. False when the loop cannot tell.
[[nodiscard]] bool ui_queue_empty();

// Installed once by the backend (or a test's fake loop) before anything posts,
// with the test of its queue that ui_queue_empty() asks.
using UiPoster = void (*)(std::function<void()> task);
using UiQueueEmpty = bool (*)();
void install_ui_poster(UiPoster poster, UiQueueEmpty queue_empty = nullptr);
void mark_ui_thread();

}  // namespace bw::platform
