// The Win32 window without a web view: full screen and the normal size, the
// title, the close sequence and the events it reports. Needs a display (Wine
// draws through X).
#include "platform/win32/window_win32.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "app/config.hpp"
#include "base/wide.hpp"
#include "platform/timer.hpp"
#include "platform/win32/ui_loop_win32.hpp"

namespace bw::platform {
namespace {

using namespace std::chrono_literals;

// Each test gets its own UI loop. The windows are locals of the test bodies, so they are gone
// before the fixture's loop is.
class WindowsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loop = win32::UiLoop::create();
    ASSERT_TRUE(loop) << loop.error().message;
    loop_ = std::move(*loop);
  }

  // Lets the loop deliver what the system has queued.
  void settle(std::chrono::milliseconds time = 300ms) {
    // The timer ends the run, so a call lasts about the whole time given, even when nothing is
    // queued.
    auto timer = make_ui_timer();
    timer->start(time, [&] { loop_->quit(0); });
    loop_->run();
  }

  // Windows start in full screen, with 1200 by 770 as the size to return to. Tests that look up
  // the system's handle pass a title of their own, because handle_of searches by title.
  std::unique_ptr<Window> open(WindowCallbacks callbacks, std::string title = "BRINDLEWAX") {
    WindowOptions options;
    options.label = "main";
    options.title = title;
    options.width = 1200;
    options.height = 770;
    options.fullscreen = true;
    auto window = win32::create_window(options, std::move(callbacks));
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // null is returned; callers assert on the pointer before using it.
    EXPECT_TRUE(window) << window.error().message;
    return window ? std::move(*window) : nullptr;
  }

  std::unique_ptr<win32::UiLoop> loop_;
};

TEST_F(WindowsWindow, OpensFullScreenAndLeavesItForTheNormalSizeWithItsTitle) {
  // Declared before the window so that it outlives it: the callback holds a reference to this
  // vector.
  std::vector<WindowEvent> events;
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
  // The options give logical pixels and the window reports physical ones: at a scale of 1.5, 1200
  // by 770 becomes 1800 by 1155.
  EXPECT_EQ(window->inner_size().width, static_cast<std::uint32_t>(1200 * scale));
  EXPECT_EQ(window->inner_size().height, static_cast<std::uint32_t>(770 * scale));
  EXPECT_GT(window->outer_size().height, window->inner_size().height) << "the caption is back";
  EXPECT_EQ(window->title(), "BRINDLEWAX");
  EXPECT_TRUE(window->is_decorated() && window->is_resizable() && window->is_maximizable() &&
              window->is_minimizable() && window->is_closable());
  EXPECT_FALSE(window->is_always_on_top());

  ASSERT_FALSE(events.empty());
  // The search runs from the end because earlier Resized events may carry other sizes, such as
  // that of the full screen.
  const auto last_resize = std::find_if(events.rbegin(), events.rend(),
                                        [](const WindowEvent& e) { return e.kind == WindowEventKind::Resized; });
  ASSERT_NE(last_resize, events.rend());
  EXPECT_EQ(last_resize->payload, (Json{{"width", static_cast<int>(1200 * scale)},
                                        {"height", static_cast<int>(770 * scale)}}));
}

TEST_F(WindowsWindow, TheCloseGuardKeepsTheWindowOpenAndWithoutItTheWindowGoesOnce) {
  // The guard captures this by reference and returns it, so changing it later changes the answer.
  // True keeps the window open.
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
  // Nothing settles between the request and the checks, so request_close() must have asked the
  // guard, and on consent have destroyed the window, by the time it returns.
  window->request_close();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(window->is_visible());
  keep = false;
  window->request_close();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(destroyed, 1);
  // Deleting the object after its window has closed must not report the destruction a second time.
  window.reset();
  EXPECT_EQ(destroyed, 1);
}

// The system's handle of the window titled `title`, as other programs find it.
HWND handle_of(const std::string& title) { return FindWindowW(L"BrindlewaxWindow", widen(title).c_str()); }

// The pixels of an icon's colour bitmap, top-down BGRA.
std::vector<std::uint8_t> icon_pixels(HICON icon, int& side) {
  ICONINFO info{};
  // On failure side keeps the caller's value and the result is empty; the caller starts with 0, so
  // its check of the side fails.
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  side = bitmap.bmWidth;
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = bitmap.bmWidth;
  // A negative height asks for rows from the top down; a positive one would deliver the picture
  // upside down.
  header.bmiHeader.biHeight = -bitmap.bmHeight;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  // Four bytes a pixel need no padding at the end of a row, so an icon of 48 by 48 takes 9216
  // bytes.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, out.data(), &header, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // GetIconInfo hands out copies of both bitmaps, which the caller has to delete; the icon itself
  // is left alone.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return out;
}

// This test program carries the program's resources (tests/windows.cmake).
TEST_F(WindowsWindow, TheClassIconIsTheProgramsIconGroupDrawnLikeTheWindowIcon) {
  auto window = open({}, "class icon");
  ASSERT_TRUE(window);
  HWND hwnd = handle_of("class icon");
  ASSERT_NE(hwnd, nullptr);
  // The module's own handle makes the search use this program's resources, not the system's icons.
  // LoadIcon shares what it loads, so a second load yields the same handle, which lets the next
  // check compare handles, and the icon must not be destroyed here.
  HICON program = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512));
  ASSERT_NE(program, nullptr) << "no icon group 32512 in this program";
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, GCLP_HICON)), program);
  EXPECT_NE(GetClassLongPtrW(hwnd, GCLP_HICONSM), 0);

  int side = 0;
  const std::vector<std::uint8_t> shown = icon_pixels(program, side);
  // LoadIcon delivers the system's large icon size, so the comparison picture is drawn at that
  // size too.
  ASSERT_EQ(side, GetSystemMetrics(SM_CXICON));
  const std::vector<std::uint8_t> drawn = app::make_icon(side);
  ASSERT_EQ(shown.size(), drawn.size());
  // Transparency must match in every pixel, colour only where the pixel is fully opaque.
  for (std::size_t i = 0; i < drawn.size(); i += 4) {
    ASSERT_EQ(shown[i + 3], drawn[i + 3]) << "alpha of pixel " << i / 4;
    if (drawn[i + 3] == 255) {
      // The bitmap holds blue, green, red and the drawn icon red, green, blue, so the first index
      // runs backwards to line the channels up.
      ASSERT_EQ((std::array{shown[i + 2], shown[i + 1], shown[i]}), (std::array{drawn[i], drawn[i + 1], drawn[i + 2]}))
          << "pixel " << i / 4;
    }
  }
}

TEST_F(WindowsWindow, MenuBarItemsReportTheirKeysWhenTheSystemSaysTheyWereChosen) {
  auto window = open({}, "menu bar");
  ASSERT_TRUE(window);
  std::vector<std::uint64_t> chosen;
  MenuEntry file{MenuEntry::Type::Submenu, 0, "File"};
  file.children = {{MenuEntry::Type::Item, 41, "Open"},
                   {MenuEntry::Type::Separator},
                   {MenuEntry::Type::Check, 42, "Autosave", true, true}};
  window->set_menu_bar({file, {MenuEntry::Type::Item, 43, "Help"}}, [&](std::uint64_t key) { chosen.push_back(key); });
  window->show(true);
  settle(100ms);
  HWND hwnd = handle_of("menu bar");
  ASSERT_NE(hwnd, nullptr);
  HMENU bar = GetMenu(hwnd);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  HMENU sub = GetSubMenu(bar, 0);
  ASSERT_EQ(GetMenuItemCount(sub), 3);
  // The separator takes position 1, so the check item is at position 2.
  EXPECT_EQ(GetMenuState(sub, 2, MF_BYPOSITION) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  // What the system sends when the user picks an item.
  for (auto [menu, position] : {std::pair{sub, 2}, std::pair{sub, 0}, std::pair{bar, 1}}) {
    // The command number is read back from the menu because it need not equal the entry's key.
    // Posted messages keep their order, so the keys arrive as 42, 41, 43, and the handler must
    // have turned each number into its key.
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(GetMenuItemID(menu, position), 0), 0);
  }
  settle(100ms);
  EXPECT_EQ(chosen, (std::vector<std::uint64_t>{42, 41, 43}));

  // An empty list takes the whole bar off the window, not just its items.
  window->set_menu_bar({}, nullptr);
  EXPECT_EQ(GetMenu(hwnd), nullptr);
}

TEST_F(WindowsWindow, MenuBarAcceleratorsAreShownAfterTheLabelAndChooseTheirItem) {
  auto window = open({}, "menu accelerators");
  ASSERT_TRUE(window);
  std::vector<std::uint64_t> chosen;
  MenuEntry file{MenuEntry::Type::Submenu, 0, "File"};
  file.children = {{MenuEntry::Type::Item, 41, "Save"}, {MenuEntry::Type::Item, 42, "Reload"}};
  // The item is given a lower-case 's' and is expected to show Ctrl+S, set off from the label by a
  // tab, which Windows uses to align shortcuts in a column.
  file.children[0].accelerator = Accelerator{Accelerator::Control, Accelerator::Key::Character, 's'};
  file.children[1].accelerator = Accelerator{0, Accelerator::Key::Function, 0, 5};
  window->set_menu_bar({file}, [&](std::uint64_t key) { chosen.push_back(key); });
  window->show(true);
  settle(100ms);
  HWND hwnd = handle_of("menu accelerators");
  ASSERT_NE(hwnd, nullptr);
  HMENU sub = GetSubMenu(GetMenu(hwnd), 0);
  std::array<wchar_t, 64> text{};
  GetMenuStringW(sub, 0, text.data(), static_cast<int>(text.size()), MF_BYPOSITION);
  EXPECT_EQ(narrow(text.data()), "Save\tCtrl+S");
  // F5 pressed in the window: the UI loop turns it into the item's command.
  PostMessageW(hwnd, WM_KEYDOWN, VK_F5, 1);
  settle(100ms);
  EXPECT_EQ(chosen, (std::vector<std::uint64_t>{42}));

  // A menu bar without accelerators takes the old ones away.
  window->set_menu_bar({{MenuEntry::Type::Item, 43, "Help"}}, [&](std::uint64_t key) { chosen.push_back(key); });
  PostMessageW(hwnd, WM_KEYDOWN, VK_F5, 1);
  settle(100ms);
  // The list was not cleared, so its single 42 is still from the first F5; a second entry would
  // mean that the old table was in use.
  EXPECT_EQ(chosen, (std::vector<std::uint64_t>{42}));
}

TEST_F(WindowsWindow, ANewScaleAndANewThemeBecomeWindowEvents) {
  std::vector<WindowEvent> events;
  auto window = open({nullptr, [&](const WindowEvent& e) { events.push_back(e); }, nullptr}, "scale and theme");
  ASSERT_TRUE(window);
  window->set_fullscreen(false);
  window->show(true);
  settle(100ms);
  HWND hwnd = handle_of("scale and theme");
  ASSERT_NE(hwnd, nullptr);
  // Drops what opening the window and leaving full screen reported, so that the events found below
  // come from the messages sent here.
  events.clear();

  // Moved to a monitor at 144 DPI, the system suggests a rectangle for the new
  // scale; the window takes it.
  RECT suggested{10, 20, 10 + 1500, 20 + 1000};
  // SendMessage returns after the window has handled the message, so the results can be read
  // without settling. Windows counts 96 DPI as a scale of 1, hence 144 / 96 = 1.5.
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(hwnd, &now);
  EXPECT_EQ(now.right - now.left, 1500);
  const auto scale = std::find_if(events.begin(), events.end(),
                                  [](const WindowEvent& e) { return e.kind == WindowEventKind::ScaleChanged; });
  ASSERT_NE(scale, events.end());
  const PhysicalSize inner = window->inner_size();
  // The event carries the inner size in physical pixels as it is after the change, not the
  // suggested outer rectangle.
  EXPECT_EQ(scale->payload, (Json{{"scaleFactor", 1.5}, {"size", {{"width", inner.width}, {"height", inner.height}}}}));

  // The user switches applications to dark, then back: the system tells every
  // window with this message. Another setting changes nothing.
  constexpr wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  // The test starts from whichever theme is set and switches to the opposite one, so it works on a
  // light and on a dark desktop.
  const std::string before = window->theme();
  const std::string other = before == "dark" ? "light" : "dark";
  // This writes to the settings of the user who runs the tests. Only EXPECT checks follow, since a
  // failing ASSERT would end the test before the theme is switched back.
  auto set_light = [&](DWORD light) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
  };
  auto theme_events = [&] {
    std::vector<Json> out;
    for (const WindowEvent& e : events) {
      if (e.kind == WindowEventKind::ThemeChanged) out.push_back(e.payload);
    }
    return out;
  };
  set_light(other == "light" ? 1 : 0);
  // The registry already holds the other theme here, so a window that read it on any settings
  // message would report a change too early.
  SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"));
  EXPECT_TRUE(theme_events().empty());
  SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_EQ(window->theme(), other);
  set_light(before == "light" ? 1 : 0);
  SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  // Exactly two events, in order: from a light start they are "dark", then "light".
  EXPECT_EQ(theme_events(), (std::vector<Json>{other, before}));
}

}  // namespace
}  // namespace bw::platform
