/*
 * Keeps waiting timers in one map while a single loop sleeps until the earliest deadline. Starting
 * a timer wakes that loop; restart and cancel only edit the map, and the next scan sees the
 * result. A due timer leaves the map before its task is posted, so a restart from then on answers
 * false.
 */
#include "services/store/save_timers.hpp"

#include <vector>

#include "base/workers.hpp"

namespace bw::services::store {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(Clock::time_point now, std::chrono::milliseconds delay) {
  const auto room = Clock::time_point::max() - now;
  // Compared in milliseconds, so a huge delay is never converted to the clock's own unit, where it
  // could overflow.
  if (delay >= std::chrono::duration_cast<std::chrono::milliseconds>(room)) return Clock::time_point::max();
  return now + delay;
}

TimerThread::TimerThread() : thread_([this] { run(); }) {}

TimerThread::~TimerThread() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the thread cannot miss it between testing the flag and starting to
    // wait, which would hang the join.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

SaveTimers::Id TimerThread::start(std::chrono::milliseconds delay, Task task) {
  Id id;
  {
    std::lock_guard lock(mutex_);
    id = ++next_id_;
    timers_.emplace(id, Timer{deadline_after(Clock::now(), delay), delay, std::move(task)});
  }
  wake_.notify_all();
  return id;
}

bool TimerThread::restart(Id id) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  // Only ever later than before, so the thread need not be woken: it wakes at
  // the old deadline, finds nothing due and waits again.
  it->second.deadline = deadline_after(Clock::now(), it->second.delay);
  return true;
}

void TimerThread::cancel(Id id) {
  // Declared before the lock, so the task and its captures are destroyed after the mutex is
  // released.
  Task dropped;
  std::lock_guard lock(mutex_);
  if (auto it = timers_.find(id); it != timers_.end()) {
    dropped = std::move(it->second.task);
    timers_.erase(it);
  }
}

void TimerThread::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = Clock::now();
    auto next = Clock::time_point::max();
    std::vector<std::pair<Id, Task>> due;
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->second.deadline <= now) {
        due.emplace_back(it->first, std::move(it->second.task));
        it = timers_.erase(it);
      } else {
        next = std::min(next, it->second.deadline);
        ++it;
      }
    }
    if (!due.empty()) {
      lock.unlock();
      for (auto& [id, task] : due) post_to_workers([id, task = std::move(task)] { task(id); });
      due.clear();
      lock.lock();
      // Notifications sent while the lock was open found nobody waiting, so the map and the stop
      // flag are checked again before sleeping.
      continue;
    }
    if (next == Clock::time_point::max()) wake_.wait(lock);
    else wake_.wait_until(lock, next);
  }
}

}  // namespace bw::services::store
