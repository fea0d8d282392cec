// Posted tasks wait in one queue; a single message tells the UI thread to run
// them, posted only when none is on its way, so a burst of tasks from many
// threads costs one message and never fills the thread's message queue
// (Windows refuses posts past 10,000). Should a post still be refused, the next
// task posted asks again, so no task is left waiting for a message that never
// comes. Tasks run in the order they were queued.
// Timers are the window's own WM_TIMER timers, stopped after their first tick.
#include "platform/win32/ui_loop_win32.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "platform/timer.hpp"
#include "platform/ui.hpp"
#include "platform/win32/accelerator_win32.hpp"
#include "platform/win32/error_win32.hpp"
#include "platform/win32/message_window_win32.hpp"

namespace bw::platform {
namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr wchar_t kClassName[] = L"BrindlewaxUiLoop";

std::atomic<HWND> g_window{nullptr};
std::mutex g_mutex;  // guards g_tasks and g_message_sent
std::deque<std::function<void()>> g_tasks;
bool g_message_sent = false;  // a kRunTasks message is on its way

// UI thread only: the timers that are running, by their id.
class Win32Timer;
std::unordered_map<UINT_PTR, Win32Timer*> g_timers;
UINT_PTR g_next_timer_id = 1;

void post_task(std::function<void()> task) {
  HWND window = g_window.load();
  if (!window) return;
  {
    std::lock_guard lock(g_mutex);
    g_tasks.push_back(std::move(task));
    if (g_message_sent) return;
    g_message_sent = true;
  }
  if (!PostMessageW(window, kRunTasks, 0, 0)) {
    std::lock_guard lock(g_mutex);
    g_message_sent = false;
  }
}

bool no_tasks() {
  std::lock_guard lock(g_mutex);
  return g_tasks.empty();
}

// Runs what was queued when the message arrived; tasks they post go in a new
// batch behind a new message, so other messages get their turn between batches.
void run_tasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(g_mutex);
    batch.swap(g_tasks);
    g_message_sent = false;
  }
  for (auto& task : batch) task();
}

class Win32Timer final : public UiTimer {
 public:
  ~Win32Timer() override { stop(); }

  void start(std::chrono::milliseconds delay, std::function<void()> task) override {
    stop();
    HWND window = g_window.load();
    if (!window) return;
    const UINT ms = static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, 0x7FFFFFFF));
    const UINT_PTR id = g_next_timer_id++;
    if (!SetTimer(window, id, ms, nullptr)) return;
    id_ = id;
    task_ = std::move(task);
    g_timers[id_] = this;
  }

  void stop() override {
    if (id_ == 0) return;
    if (HWND window = g_window.load()) KillTimer(window, id_);
    g_timers.erase(id_);
    id_ = 0;
  }

  void fire() {
    stop();
    // The task may restart or destroy this timer.
    std::function<void()> task = std::move(task_);
    task();
  }

 private:
  UINT_PTR id_ = 0;
  std::function<void()> task_;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    run_tasks();
    return 0;
  }
  if (message == WM_TIMER) {
    auto timer = g_timers.find(static_cast<UINT_PTR>(wparam));
    if (timer != g_timers.end()) timer->second->fire();
    else KillTimer(window, wparam);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

std::unique_ptr<UiTimer> make_ui_timer() { return std::make_unique<Win32Timer>(); }

namespace win32 {

Result<std::unique_ptr<UiLoop>> UiLoop::create() {
  // Windows get their monitor's scale, and hear when it changes; a system
  // without the second version of per-monitor awareness gets the first.
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  HWND window = BW_TRY(message_window(kClassName, &window_procedure, L"", nullptr));
  mark_ui_thread();
  g_window.store(window);
  install_ui_poster(&post_task, &no_tasks);
  return std::unique_ptr<UiLoop>(new UiLoop(window));
}

UiLoop::~UiLoop() {
  g_window.store(nullptr);
  for (auto& [id, timer] : g_timers) KillTimer(window_, id);
  g_timers.clear();
  DestroyWindow(window_);
  std::lock_guard lock(g_mutex);
  g_tasks.clear();
  g_message_sent = false;
}

int UiLoop::run() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got < 0) return -1;
    // A key meant for a window with a menu bar: its accelerators first.
    if (HWND top = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr) {
      auto table = static_cast<HACCEL>(GetPropW(top, kAcceleratorTableProperty));
      if (table && TranslateAcceleratorW(top, table, &message)) continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void UiLoop::quit(int code) { PostQuitMessage(code); }

}  // namespace win32
}  // namespace bw::platform
