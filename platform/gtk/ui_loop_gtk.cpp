#include "platform/gtk/ui_loop_gtk.hpp"

#include <gtk/gtk.h>

#include <deque>
#include <mutex>

namespace bw::platform {
namespace {

// Never destroyed: tasks may still be posted while the process exits, and a task
// left in the queue then must not run destructors during static destruction.
std::mutex& g_queue_mutex = *new std::mutex;
std::deque<std::function<void()>>& g_queue = *new std::deque<std::function<void()>>;
bool g_drain_scheduled = false;

// A turn of the queue is running its tasks. UI thread only.
bool g_draining = false;

// Runs the tasks present when this turn starts; those posted meanwhile wait for
// the next turn, so a busy worker cannot keep the loop from its input events.
gboolean drain_queue(gpointer) {
  std::size_t count;
  {
    std::lock_guard lock(g_queue_mutex);
    count = g_queue.size();
  }
  g_draining = true;
  for (; count > 0; --count) {
    std::function<void()> task;
    {
      std::lock_guard lock(g_queue_mutex);
      task = std::move(g_queue.front());
      g_queue.pop_front();
    }
    task();
  }
  g_draining = false;
  flush_script_batches();
  std::lock_guard lock(g_queue_mutex);
  if (!g_queue.empty()) return G_SOURCE_CONTINUE;
  g_drain_scheduled = false;
  return G_SOURCE_REMOVE;
}

}  // namespace

void gtk_post(std::function<void()> task) {
  std::lock_guard lock(g_queue_mutex);
  g_queue.push_back(std::move(task));
  if (!g_drain_scheduled) {
    g_drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &drain_queue, nullptr, nullptr);
  }
}

bool gtk_queue_empty() {
  std::lock_guard lock(g_queue_mutex);
  return g_queue.empty();
}

bool ui_turn_running() { return g_draining; }

}  // namespace bw::platform
