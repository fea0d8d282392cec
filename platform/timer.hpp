#pragma once
// One-shot timers on the UI loop.
#include <chrono>
#include <functional>
#include <memory>

namespace bw::platform {

// UI thread only. Starting again replaces the pending run; destroying cancels it.
class UiTimer {
 public:
  virtual ~UiTimer() = default;
  virtual void start(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual void stop() = 0;
};

[[nodiscard]] std::unique_ptr<UiTimer> make_ui_timer();

// UI thread only. Calls `on_available` each time the system reports that the
// network is available after a change; destroying stops watching.
class NetworkWatch {
 public:
  virtual ~NetworkWatch() = default;
};

[[nodiscard]] std::unique_ptr<NetworkWatch> watch_network(std::function<void()> on_available);

}  // namespace bw::platform
