#pragma once
// Restartable one-shot timers for the stores' debounced saves.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace bw::services::store {

class SaveTimers {
 public:
  using Id = std::uint64_t;
  using Task = std::function<void(Id)>;

  virtual ~SaveTimers() = default;
  // Any thread. Runs `task` once, on a worker, when `delay` has passed since the
  // start or the latest restart. Never runs it inside start, restart or cancel,
  // so callers may hold their own locks across these calls.
  [[nodiscard]] virtual Id start(std::chrono::milliseconds delay, Task task) = 0;
  // Any thread. Makes a waiting timer wait its full delay again from now; false
  // when the timer has already fired or was cancelled.
  [[nodiscard]] virtual bool restart(Id id) = 0;
  // Any thread. Ends a waiting timer without running its task; no effect on one
  // that has already fired.
  virtual void cancel(Id id) = 0;
};

// `now + delay`, held at the clock's end instead of overflowing, so a huge delay
// means "never" rather than "at once".
[[nodiscard]] std::chrono::steady_clock::time_point deadline_after(
    std::chrono::steady_clock::time_point now, std::chrono::milliseconds delay);

// Threads: one thread of its own waits for the deadlines and hands each due task
// to the worker pool (bw::post_to_workers); tasks never run on the timer thread.
// `mutex_` guards `timers_` and `stopping_` and is never held while a task is
// posted. The destructor stops and joins the thread; timers still waiting are
// dropped.
class TimerThread final : public SaveTimers {
 public:
  TimerThread();
  ~TimerThread() override;

  [[nodiscard]] Id start(std::chrono::milliseconds delay, Task task) override;
  [[nodiscard]] bool restart(Id id) override;
  void cancel(Id id) override;

 private:
  struct Timer {
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds delay;
    Task task;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Id, Timer> timers_;
  Id next_id_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last, so it starts after the members it reads
};

}  // namespace bw::services::store
