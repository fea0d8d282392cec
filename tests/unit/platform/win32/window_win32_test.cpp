// The Win32 window without a web view: full screen and the normal size, the
// title, the close sequence and the events it reports. Needs a display (Wine
// draws through X).
#include "platform/win32/window_win32.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/timer.hpp"
#include "platform/win32/ui_loop_win32.hpp"

namespace bw::platform {
namespace {

using namespace std::chrono_literals;

class WindowsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loop = win32::UiLoop::create();
    ASSERT_TRUE(loop) << loop.error().message;
    loop_ = std::move(*loop);
  }

  // Lets the loop deliver what the system has queued.
  void settle(std::chrono::milliseconds time = 300ms) {
    // The loop runs for the whole time and quits with this timer, whether or not events come.
    auto timer = make_ui_timer();
    timer->start(time, [&] { loop_->quit(0); });
    loop_->run();
  }

  // Asks for a 1200 x 770 window that starts in full screen. A failed creation is recorded and
  // gives null, which the tests must check before use.
  std::unique_ptr<Window> open(WindowCallbacks callbacks) {
    WindowOptions options;
    options.label = "main";
    options.title = "BRINDLEWAX";
    options.width = 1200;
    options.height = 770;
    options.fullscreen = true;
    auto window = win32::create_window(options, std::move(callbacks));
    EXPECT_TRUE(window) << window.error().message;
    return window ? std::move(*window) : nullptr;
  }

  std::unique_ptr<win32::UiLoop> loop_;
};

TEST_F(WindowsWindow, OpensFullScreenAndLeavesItForTheNormalSizeWithItsTitle) {
  std::vector<WindowEvent> events;
  // The callbacks stand in the order close guard, event, destroyed; null leaves one out.
  auto window = open({nullptr, [&](const WindowEvent& e) { events.push_back(e); }, nullptr});
  ASSERT_TRUE(window);
  window->show(true);
  settle();
  EXPECT_TRUE(window->is_fullscreen());
  EXPECT_TRUE(window->is_visible());
  const PhysicalSize screen{static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)),
                            static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))};
  EXPECT_EQ(window->outer_size().width, screen.width);
  EXPECT_EQ(window->outer_size().height, screen.height);
  EXPECT_EQ(window->inner_size().width, screen.width) << "no frame in full screen";

  window->set_fullscreen(false);
  settle();
  const double scale = window->scale_factor();
  EXPECT_FALSE(window->is_fullscreen());
  // The options give the size in logical units and the window reports physical pixels: at a scale
  // of 1.25, 1200 x 770 becomes 1500 x 962, as the cast drops the half of 962.5.
  EXPECT_EQ(window->inner_size().width, static_cast<std::uint32_t>(1200 * scale));
  EXPECT_EQ(window->inner_size().height, static_cast<std::uint32_t>(770 * scale));
  EXPECT_GT(window->outer_size().height, window->inner_size().height) << "the caption is back";
  EXPECT_EQ(window->title(), "BRINDLEWAX");
  EXPECT_TRUE(window->is_decorated() && window->is_resizable() && window->is_maximizable() &&
              window->is_minimizable() && window->is_closable());
  EXPECT_FALSE(window->is_always_on_top());

  ASSERT_FALSE(events.empty());
  // Opening in full screen may have reported sizes of its own, so the search goes from the back:
  // the last Resized event must carry the normal size.
  const auto last_resize = std::find_if(events.rbegin(), events.rend(),
                                        [](const WindowEvent& e) { return e.kind == WindowEventKind::Resized; });
  ASSERT_NE(last_resize, events.rend());
  EXPECT_EQ(last_resize->payload, (Json{{"width", static_cast<int>(1200 * scale)},
                                        {"height", static_cast<int>(770 * scale)}}));
}

TEST_F(WindowsWindow, TheCloseGuardKeepsTheWindowOpenAndWithoutItTheWindowGoesOnce) {
  bool keep = true;
  int asked = 0, destroyed = 0;
  auto window = open({[&] {
                        ++asked;
                        return keep;
                      },
                      nullptr, [&] { ++destroyed; }});
  ASSERT_TRUE(window);
  window->show(true);
  settle(100ms);
  // No settle() follows: the guard must have been asked by the time request_close() returns.
  window->request_close();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(window->is_visible());
  // The guard holds keep by reference, so this changes its next answer.
  keep = false;
  window->request_close();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(destroyed, 1);
  // The window is already destroyed here; deleting its object must not report that a second time.
  window.reset();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace bw::platform
