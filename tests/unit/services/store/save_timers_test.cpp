/*
 * Runs the real, thread-backed timers against the steady clock and checks when tasks run, when
 * they do not, and how deadlines are computed. A shared recorder supplies the tasks: each one
 * stores its firing time under a mutex and wakes the test, which blocks on the same mutex and
 * condition variable with a time limit. The recorder is declared before the timers in each test so
 * that it is destroyed after them, because the tasks hold a plain pointer to it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "services/store/save_timers.hpp"

namespace bw::services::store {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records when each timer's task ran, and lets the test wait for it.
struct Firings {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<SaveTimers::Id, std::vector<Clock::time_point>> at;

  SaveTimers::Task task() {
    return [this](SaveTimers::Id id) {
      // Notified under the lock: the test may destroy this object as soon as
      // its wait returns.
      std::lock_guard lock(mutex);
      at[id].push_back(Clock::now());
      changed.notify_all();
    };
  }
  bool wait_for(SaveTimers::Id id) {
    std::unique_lock lock(mutex);
    // Looking up an id that has not fired inserts an empty list, so the predicate is valid from
    // the start; the result is false after ten seconds without a firing.
    return changed.wait_for(lock, 10s, [&] { return !at[id].empty(); });
  }
  std::size_t count(SaveTimers::Id id) {
    std::lock_guard lock(mutex);
    return at[id].size();
  }
};

TEST(TimerThread, FiresOnceAFullDelayAfterTheLatestRestart) {
  Firings firings;
  TimerThread timers;
  auto id = timers.start(100ms, firings.task());
  std::this_thread::sleep_for(50ms);  // pacing: restart while the timer waits
  const auto restarted = Clock::now();
  ASSERT_TRUE(timers.restart(id));
  ASSERT_TRUE(firings.wait_for(id));
  std::lock_guard lock(firings.mutex);
  // A restart at about 50 ms moves the deadline from 100 to about 150 ms. A timer that ignored it
  // would fire some 50 ms after `restarted` and fail here.
  EXPECT_GE(firings.at[id].front() - restarted, 100ms);
  EXPECT_FALSE(timers.restart(id));  // it has fired and is gone
  EXPECT_EQ(firings.at[id].size(), 1u);
}

TEST(TimerThread, NeitherACancelledNorAnEndlessTimerRuns) {
  Firings firings;
  TimerThread timers;
  auto cancelled = timers.start(20ms, firings.task());
  auto endless = timers.start(std::chrono::milliseconds::max(), firings.task());
  // Due after the cancelled timer's 20 ms, so once this one has fired the cancelled one has had
  // its chance to run.
  auto last = timers.start(60ms, firings.task());
  timers.cancel(cancelled);
  ASSERT_TRUE(firings.wait_for(last));
  EXPECT_FALSE(timers.restart(cancelled));
  EXPECT_EQ(firings.count(cancelled), 0u);
  // Restarting adds the largest delay to a later time, so the sum must be capped again here.
  EXPECT_TRUE(timers.restart(endless));
  EXPECT_EQ(firings.count(endless), 0u);
}

TEST(TimerThread, DeadlinesStopAtTheClocksEndInsteadOfOverflowing) {
  const auto max = Clock::time_point::max();
  const auto now = Clock::now();
  struct Case {
    Clock::time_point from;
    std::chrono::milliseconds delay;
    Clock::time_point deadline;
  } cases[] = {
      {now, 100ms, now + 100ms},
      {now, 0ms, now},
      {now, std::chrono::milliseconds::max(), max},
      {max - 5ms, 10ms, max},
      {max - 10ms, 5ms, max - 5ms},
  };
  // With 5 ms left before the clock's end, a delay of 10 ms gives the end itself, while 5 ms added
  // 10 ms before the end still gives an exact sum.
  for (const auto& c : cases) EXPECT_EQ(deadline_after(c.from, c.delay), c.deadline);
}

}  // namespace
}  // namespace bw::services::store
