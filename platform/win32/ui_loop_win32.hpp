#pragma once
// The UI thread's loop on Windows: a message-only window that runs the tasks
// other threads post (post_to_ui) and the UI timers (make_ui_timer), with the
// thread's message loop around it.
#include <windows.h>

#include <memory>

#include "base/result.hpp"

namespace bw::platform::win32 {

// UI thread only, and one per process: it owns the thread's task queue.
class UiLoop {
 public:
  // Declares the process aware of each monitor's scale, creates the message
  // window, marks the calling thread as the UI thread and installs it as the
  // target of post_to_ui. The error is the system's text.
  [[nodiscard]] static Result<std::unique_ptr<UiLoop>> create();
  UiLoop(const UiLoop&) = delete;
  UiLoop& operator=(const UiLoop&) = delete;
  // Tasks posted after this are dropped, as after the loop has ended.
  ~UiLoop();

  // Dispatches messages, posted tasks and timers until quit(); answers its code.
  int run();
  void quit(int code);

  [[nodiscard]] HWND window() const { return window_; }

 private:
  explicit UiLoop(HWND window) : window_(window) {}
  HWND window_;
};

}  // namespace bw::platform::win32
