/*
 * Keeps a locked queue that any thread may fill and the waiting thread empties in posting order.
 * install_loop comes first, since it routes UI posts here; run_until and drain then take tasks
 * through run_one.
 */
#include "platform/fake/fake_loop.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/ui.hpp"

namespace bw::platform::fake {
namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
std::deque<std::function<void()>> g_tasks;

void post(std::function<void()> task) {
  {
    std::lock_guard lock(g_mutex);
    g_tasks.push_back(std::move(task));
  }
  g_cv.notify_all();
}

bool queue_empty() {
  std::lock_guard lock(g_mutex);
  return g_tasks.empty();
}

bool run_one(std::chrono::steady_clock::time_point deadline) {
  std::function<void()> task;
  {
    std::unique_lock lock(g_mutex);
    if (!g_cv.wait_until(lock, deadline, [] { return !g_tasks.empty(); })) return false;
    task = std::move(g_tasks.front());
    g_tasks.pop_front();
  }
  // Runs after the lock is released, as a task that posts would otherwise deadlock on g_mutex.
  task();
  return true;
}

}  // namespace

void install_loop() {
  mark_ui_thread();
  install_ui_poster(&post, &queue_empty);
}

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Waits at most 10 ms at a time, so `done` is checked again even when it changes without a
    // post.
    auto step = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    run_one(step);
    if (std::chrono::steady_clock::now() >= deadline) return done();
  }
  return true;
}

void drain() {
  while (run_one(std::chrono::steady_clock::now())) {
  }
}

}  // namespace bw::platform::fake
