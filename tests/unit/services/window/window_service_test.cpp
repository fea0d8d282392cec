/*
 * Exercises window and webview commands from the page's side: a test sets state on fake surfaces,
 * sends a command string through a local caller, and compares the JSON that comes back. Both
 * services are built over the same fake surfaces object, so a change made there shows in the next
 * answer, and a command's effect can be read back from it. Failures come back as JSON objects with
 * an error text, which the tests match word for word. The monitor selection rules are also tested
 * directly, without a caller.
 */
#include <gtest/gtest.h>

#include "services/webview/webview_service.hpp"
#include "services/window/monitors.hpp"
#include "services/window/window_service.hpp"
#include "tests/unit/services/window/fake_surfaces.hpp"

namespace bw::services::window {
namespace {

using testing::FakeSurfaces;
using testing::LocalCaller;

// Builds a monitor whose work area loses a 30-pixel strip at the top: a height of 1440 at y 0
// gives a work area at y 30 that is 1410 high. The scale factor is not a parameter, so a test that
// needs a certain one sets it afterwards.
platform::Monitor monitor(std::string name, int x, int y, unsigned w, unsigned h, bool primary = false) {
  platform::Monitor m;
  m.name = std::move(name);
  m.position = {x, y};
  m.size = {w, h};
  m.work_position = {x, y + 30};
  m.work_size = {w, h - 30};
  m.primary = primary;
  return m;
}

struct WindowCommands : ::testing::Test {
  // The counter is global and outlives a single test, so it is zeroed here; otherwise one test's
  // touches would also fail the tests after it.
  void SetUp() override { testing::g_off_ui_thread_touches = 0; }
  // Makes the thread rule part of every test on this fixture: a command may give the right answer
  // and still fail here.
  void TearDown() override { EXPECT_EQ(testing::g_off_ui_thread_touches, 0); }

  // Must stay declared before the page, since members are initialised in declaration order and the
  // services are constructed from it.
  FakeSurfaces surfaces;
  LocalCaller page{{std::make_shared<WindowService>(surfaces),
                    std::make_shared<webview::WebviewService>(surfaces)}};
};

TEST_F(WindowCommands, AnswerTheCallersWindowOnTheUiThread) {
  surfaces.main_window.inner_pos = {0, 24};
  surfaces.main_window.outer = {1602, 1026};
  struct Case {
    const char* command;
    Json expected;
  };
  const Case cases[] = {
      {"title", "BRINDLEWAX"},
      {"scale_factor", 1.0},
      {"inner_position", {{"x", 0}, {"y", 24}}},
      {"outer_position", {{"x", 0}, {"y", 0}}},
      {"inner_size", {{"width", 1600}, {"height", 1000}}},
      {"outer_size", {{"width", 1602}, {"height", 1026}}},
      {"is_fullscreen", true},
      {"is_maximized", false},
      {"is_decorated", false},
      {"is_resizable", true},
      {"theme", "dark"},
      {"get_all_windows", Json::array({"main"})},
  };
  // The command name is streamed into the failure message, because all cases share this one
  // assertion.
  for (const Case& c : cases) {
    EXPECT_EQ(page.answer(std::string("plugin:window|") + c.command), c.expected) << c.command;
  }
}

TEST_F(WindowCommands, NameAWindowByLabelOrRefuseAnUnknownOne) {
  EXPECT_EQ(page.answer("plugin:window|title", Json{{"label", "main"}}), "BRINDLEWAX");
  // The label is resolved for queries and state-changing commands alike, so current_monitor with a
  // bad label reports the window, not the monitor, as the failure.
  for (const char* command : {"title", "is_maximized", "current_monitor", "internal_toggle_maximize"}) {
    EXPECT_EQ(page.answer(std::string("plugin:window|") + command, Json{{"label", "other"}}),
              Json({{"error", "window not found"}}))
        << command;
  }
  // A label of the wrong type gets an argument error instead of "window not found", and that text
  // names the command without its plugin prefix.
  EXPECT_EQ(page.answer("plugin:window|title", Json{{"label", 3}}),
            Json({{"error", "invalid args `label` for command `title`: invalid type: integer `3`, expected a string"}}));
}

TEST_F(WindowCommands, ToggleMaximizeOnlyAResizableWindow) {
  EXPECT_EQ(page.answer("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_TRUE(surfaces.main_window.maximized);
  EXPECT_EQ(page.answer("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_FALSE(surfaces.main_window.maximized);
  // With resizing off the toggle still answers null, as it does on success, so only the unchanged
  // flag shows that nothing happened.
  surfaces.main_window.resizable = false;
  EXPECT_EQ(page.answer("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_FALSE(surfaces.main_window.maximized);
}

TEST_F(WindowCommands, DescribeMonitorsAndPickTheOnesAsked) {
  surfaces.fake_screen.list = {monitor("left", 0, 0, 1920, 1080), monitor("right", 1920, 0, 2560, 1440, true)};
  surfaces.fake_screen.list[1].scale_factor = 2.0;
  surfaces.main_window.outer_pos = {1800, 100};
  // The window spans x 1800 to 2600: 120 pixels lie on the left monitor and 680 on the right, so
  // the right one is current although the window's origin is on the left.
  surfaces.main_window.outer = {800, 600};  // mostly on the right
  // Size and position are expected in the stored units, not divided by the scale factor of 2.0.
  const Json right = {{"name", "right"},
                      {"size", {{"width", 2560}, {"height", 1440}}},
                      {"position", {{"x", 1920}, {"y", 0}}},
                      {"workArea", {{"position", {{"x", 1920}, {"y", 30}}},
                                    {"size", {{"width", 2560}, {"height", 1410}}}}},
                      {"scaleFactor", 2.0}};
  EXPECT_EQ(page.answer("plugin:window|current_monitor"), right);
  EXPECT_EQ(page.answer("plugin:window|primary_monitor"), right);
  EXPECT_EQ(page.answer("plugin:window|available_monitors").size(), 2u);
  // A monitor's right edge is exclusive: 1919.5 is still on the left monitor, while 1920 already
  // belongs to the right one. A point on no monitor gives null, not an error.
  EXPECT_EQ(page.answer("plugin:window|monitor_from_point", Json{{"x", 1919.5}, {"y", 10}})["name"], "left");
  EXPECT_EQ(page.answer("plugin:window|monitor_from_point", Json{{"x", 1920}, {"y", 10}})["name"], "right");
  EXPECT_EQ(page.answer("plugin:window|monitor_from_point", Json{{"x", -1}, {"y", 10}}), nullptr);
  EXPECT_EQ(page.answer("plugin:window|monitor_from_point", Json{{"x", 1}}),
            Json({{"error", "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y"}}));
  EXPECT_EQ(page.answer("plugin:window|cursor_position"), Json({{"x", 10.5}, {"y", 20.25}}));
}

TEST(MonitorRules, PrimaryIsTheMarkedOneElseTheFirstAndAWindowOffEveryMonitorHasNone) {
  std::vector<platform::Monitor> none_marked = {monitor("a", 0, 0, 100, 100), monitor("b", 100, 0, 100, 100)};
  EXPECT_EQ(primary_monitor(none_marked)->name, "a");
  EXPECT_EQ(primary_monitor({}), std::nullopt);
  EXPECT_EQ(monitor_holding(none_marked, {500, 500}, {10, 10}), std::nullopt);
  // The window covers x 90 to 110, so each monitor holds 10 by 10 pixels of it and list order
  // decides.
  EXPECT_EQ(monitor_holding(none_marked, {90, 0}, {20, 10})->name, "a");  // a tie keeps the first
  platform::Monitor unnamed = monitor("", 0, 0, 1, 1);
  // The name is optional, and a missing one must appear as JSON null rather than as an empty
  // string.
  unnamed.name.reset();
  EXPECT_EQ(monitor_json(unnamed)["name"], nullptr);
}

TEST_F(WindowCommands, ReportScreenFailuresWithTheirFixedTexts) {
  surfaces.fake_screen.broken = true;
  for (const char* command : {"current_monitor", "primary_monitor", "available_monitors"}) {
    EXPECT_EQ(page.answer(std::string("plugin:window|") + command), Json({{"error", "failed to get monitor"}}));
  }
  // Both coordinates are supplied so that the argument check passes and the screen failure is what
  // gets reported.
  EXPECT_EQ(page.answer("plugin:window|monitor_from_point", Json{{"x", 0}, {"y", 0}}),
            Json({{"error", "failed to get monitor"}}));
  EXPECT_EQ(page.answer("plugin:window|cursor_position"), Json({{"error", "failed to get cursor position"}}));
}

TEST_F(WindowCommands, ListWebviewsAndMeasureOne) {
  EXPECT_EQ(page.answer("plugin:webview|get_all_webviews"),
            Json::parse(R"([{"label":"main","windowLabel":"main"}])"));
  // The webview starts 24 down and is 976 high, which together make the inner height of 1000 that
  // the window reports.
  EXPECT_EQ(page.answer("plugin:webview|webview_position"), Json({{"x", 0}, {"y", 24}}));
  EXPECT_EQ(page.answer("plugin:webview|webview_size", Json{{"label", "main"}}),
            Json({{"width", 1600}, {"height", 976}}));
  EXPECT_EQ(page.answer("plugin:webview|webview_size", Json{{"label", "nope"}}),
            Json({{"error", "webview not found"}}));
  EXPECT_EQ(page.answer("plugin:webview|internal_toggle_devtools"), nullptr);
}

TEST_F(WindowCommands, LeaveTheTrayFamilyUnknown) {
  // The page was given only the window and webview services, so the error names the whole plugin,
  // not the command.
  EXPECT_EQ(page.answer("plugin:tray|new"), Json({{"error", "plugin tray not found"}}));
}

}  // namespace
}  // namespace bw::services::window
