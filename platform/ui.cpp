#include "platform/ui.hpp"

#include <atomic>
#include <thread>

namespace bw::platform {
namespace {
std::atomic<UiPoster> g_poster{nullptr};
std::atomic<std::thread::id> g_ui_thread{};
}  // namespace

void install_ui_poster(UiPoster poster) { g_poster.store(poster); }
void mark_ui_thread() { g_ui_thread.store(std::this_thread::get_id()); }
bool on_ui_thread() { return g_ui_thread.load() == std::this_thread::get_id(); }

void post_to_ui(std::function<void()> task) {
  if (UiPoster p = g_poster.load()) p(std::move(task));
}

}  // namespace bw::platform
