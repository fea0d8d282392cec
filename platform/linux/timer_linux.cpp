// UI-loop timers and the network watch, on GLib's default main context (the one
// the UI loop runs).
#include <gio/gio.h>

#include "platform/timer.hpp"

namespace bw::platform {
namespace {

// A one-shot timer holding at most one pending source; `source_` is 0 whenever none is pending.
class GlibTimer final : public UiTimer {
 public:
  ~GlibTimer() override { stop(); }

  void start(std::chrono::milliseconds delay, std::function<void()> task) override {
    stop();
    task_ = std::move(task);
    // GLib takes the delay as an unsigned int of milliseconds, so it has to be non-negative and
    // fit in one.
    source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &GlibTimer::fire,
                                 this, nullptr);
  }

  void stop() override {
    if (source_) g_source_remove(source_);
    source_ = 0;
  }

 private:
  static gboolean fire(gpointer data) {
    auto* self = static_cast<GlibTimer*>(data);
    // Cleared before the task runs, so a stop() or start() inside it does not remove the source
    // being dispatched. A source started there has its own id and survives G_SOURCE_REMOVE.
    self->source_ = 0;
    // The task may restart or destroy this timer.
    std::function<void()> task = std::move(self->task_);
    task();
    return G_SOURCE_REMOVE;
  }

  std::function<void()> task_;
  guint source_ = 0;
};

class GioNetworkWatch final : public NetworkWatch {
 public:
  explicit GioNetworkWatch(std::function<void()> on_available) : on_available_(std::move(on_available)) {
    // The default monitor is borrowed from GIO; the added reference is the one the destructor
    // drops.
    monitor_ = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
    // The handler gets a bare `this`, so it must be disconnected before the object goes.
    handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(&GioNetworkWatch::on_changed), this);
  }

  ~GioNetworkWatch() override {
    g_signal_handler_disconnect(monitor_, handler_);
    g_object_unref(monitor_);
  }

 private:
  static void on_changed(GNetworkMonitor*, gboolean available, GioNetworkWatch* self) {
    // The signal can repeat while the network stays up, so the callback may run several times
    // without an outage between.
    if (available) self->on_available_();
  }

  std::function<void()> on_available_;
  GNetworkMonitor* monitor_ = nullptr;
  gulong handler_ = 0;
};

}  // namespace

std::unique_ptr<UiTimer> make_ui_timer() { return std::make_unique<GlibTimer>(); }

std::unique_ptr<NetworkWatch> watch_network(std::function<void()> on_available) {
  return std::make_unique<GioNetworkWatch>(std::move(on_available));
}

}  // namespace bw::platform
