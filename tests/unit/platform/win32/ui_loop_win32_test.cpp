// The Windows UI loop: tasks posted from any thread, and the one-shot timers.
// Every run has a watchdog that ends the loop, so a fault fails, never hangs.
#include "platform/win32/ui_loop_win32.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/timer.hpp"
#include "platform/ui.hpp"

namespace bw::platform {
namespace {

using namespace std::chrono_literals;
constexpr int kTimedOut = 99;

// Runs the loop until a task quits it with 0, or the watchdog with kTimedOut.
int run_with_watchdog(win32::UiLoop& loop, std::chrono::milliseconds limit = 10s) {
  // The timer lives only as long as this call, so a run that ends in time destroys its watchdog
  // before that can quit a later run.
  auto watchdog = make_ui_timer();
  watchdog->start(limit, [&] { loop.quit(kTimedOut); });
  return loop.run();
}

class WindowsUiLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = win32::UiLoop::create();
    ASSERT_TRUE(created) << created.error().message;
    loop_ = std::move(*created);
  }
  std::unique_ptr<win32::UiLoop> loop_;
};

TEST_F(WindowsUiLoop, TasksFromManyThreadsRunOnTheUiThreadInEachThreadsOrder) {
  constexpr int kThreads = 4, kTasks = 5000;
  std::vector<std::vector<int>> seen(kThreads);
  // These counters and lists have no lock: the tasks that change them are to run one after another
  // on the UI thread, and the posting threads never touch them directly.
  int off_thread = 0, total = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        post_to_ui([&, t, i] {
          if (!on_ui_thread()) ++off_thread;
          seen[t].push_back(i);
          // The loop ends on task 4 * 5000 = 20000, so a lost task shows up as kTimedOut.
          if (++total == kThreads * kTasks) loop_->quit(0);
        });
      }
    });
  }
  EXPECT_EQ(run_with_watchdog(*loop_), 0);
  for (auto& p : posters) p.join();
  EXPECT_EQ(off_thread, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(WindowsUiLoop, ATaskPostedByATaskRunsAfterTheOnesAlreadyWaiting) {
  std::vector<int> order;
  // Both outer tasks are queued before the loop runs, so 2 already waits when the first task posts
  // 3; run at once or put in front, 3 would come before 2.
  post_to_ui([&] {
    order.push_back(1);
    post_to_ui([&] {
      order.push_back(3);
      loop_->quit(0);
    });
  });
  post_to_ui([&] { order.push_back(2); });
  EXPECT_EQ(run_with_watchdog(*loop_), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(WindowsUiLoop, TimersFireOnceAfterTheirDelayAndStoppedReplacedOrDestroyedOnesNever) {
  std::vector<std::string> fired;
  auto once = make_ui_timer(), stopped = make_ui_timer(), replaced = make_ui_timer(), destroyed = make_ui_timer();
  auto end = make_ui_timer();
  const auto started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration once_after{};
  once->start(50ms, [&] {
    fired.push_back("once");
    once_after = std::chrono::steady_clock::now() - started;
  });
  stopped->start(20ms, [&] { fired.push_back("stopped"); });
  stopped->stop();
  replaced->start(20ms, [&] { fired.push_back("replaced first"); });
  replaced->start(30ms, [&] { fired.push_back("replaced second"); });
  destroyed->start(20ms, [&] { fired.push_back("destroyed"); });
  destroyed.reset();
  // The end comes at 400 ms, long after the 20 ms timers, so one that wrongly survived would still
  // be recorded. The replacement is due at 30 ms and "once" at 50 ms, which gives the expected
  // order.
  end->start(400ms, [&] { loop_->quit(0); });
  EXPECT_EQ(run_with_watchdog(*loop_), 0);
  EXPECT_EQ(fired, (std::vector<std::string>{"replaced second", "once"}));
  EXPECT_GE(once_after, 50ms);
}

TEST_F(WindowsUiLoop, ATimerCanRestartItselfFromItsOwnTask) {
  auto timer = make_ui_timer();
  int runs = 0;
  // The task has a name so that it can pass itself to start() again. Runs one and two restart the
  // timer, run three quits the loop.
  std::function<void()> tick = [&] {
    if (++runs < 3) timer->start(10ms, tick);
    else loop_->quit(0);
  };
  timer->start(10ms, tick);
  EXPECT_EQ(run_with_watchdog(*loop_), 0);
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace bw::platform
