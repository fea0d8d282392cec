/*
 * Passes tasks and queue checks to functions installed at startup, held in atomics so callers need
 * no lock.
 */
#include "platform/ui.hpp"

#include <atomic>
#include <thread>

namespace bw::platform {
namespace {
std::atomic<UiPoster> g_poster{nullptr};
std::atomic<UiQueueEmpty> g_queue_empty{nullptr};
std::atomic<std::thread::id> g_ui_thread{};
}  // namespace

void install_ui_poster(UiPoster poster, UiQueueEmpty queue_empty) {
  // Stored first, so a thread that sees the poster also sees its queue test.
  g_queue_empty.store(queue_empty);
  g_poster.store(poster);
}

bool ui_queue_empty() {
  UiQueueEmpty empty = g_queue_empty.load();
  return empty != nullptr && empty();
}
void mark_ui_thread() { g_ui_thread.store(std::this_thread::get_id()); }
bool on_ui_thread() { return g_ui_thread.load() == std::this_thread::get_id(); }

void post_to_ui(std::function<void()> task) {
  // With no poster installed, the task is dropped.
  if (UiPoster p = g_poster.load()) p(std::move(task));
}

}  // namespace bw::platform
