#pragma once
// Posting work to the UI thread, the one thread that owns windows and web views.
#include <functional>

namespace bw::platform {

// Any thread. Runs `task` on the UI thread's loop; never blocks.
void post_to_ui(std::function<void()> task);

// True on the thread that runs the UI loop.
[[nodiscard]] bool on_ui_thread();

// Installed once by the backend (or a test's fake loop) before anything posts.
using UiPoster = void (*)(std::function<void()> task);
void install_ui_poster(UiPoster poster);
void mark_ui_thread();

}  // namespace bw::platform
