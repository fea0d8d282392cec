/*
 * Keeps window, web view and screen state in plain fields, so a test can set it up, send a command
 * and read back what changed. LocalCaller builds a router over the given services and turns each
 * reply into a return value by running the fake loop until the reply arrives. FakeSurfaces owns
 * one window, one web view and one screen, and finds the first two only under the label "main".
 * The fakes share one process-wide counter for the thread check.
 */
#pragma once
// Stand-ins for the windows, web views and screen that the window, web view and
// menu families reach on the UI thread, and a router that calls them as the
// local page of "main" would. Every fake method notes a call made off the UI
// thread, so tests can show that bodies never touch a window from a worker.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/manifests.hpp"
#include "bridge/router.hpp"
#include "platform/fake/fake_loop.hpp"
#include "platform/ui.hpp"
#include "services/surfaces/surfaces.hpp"
#include "tests/unit/bridge/fakes.hpp"

namespace bw::services::testing {

// Atomic because the calls it counts come from other threads. Nothing here resets it, so a count
// carries over between tests in one process unless a test zeroes it.
inline std::atomic<int> g_off_ui_thread_touches{0};
// Only counts and never stops the call, so the fake still answers as usual and the test judges the
// counter afterwards.
inline void touched() {
  if (!platform::on_ui_thread()) ++g_off_ui_thread_touches;
}

// The fields are independent: set_fullscreen and set_maximized flip their flags but leave the
// sizes and positions alone, so a test that needs new geometry must set it itself.
struct FakeWindow final : platform::Window {
  std::string label_ = "main";
  platform::PhysicalSize inner{1600, 1000}, outer{1600, 1000};
  platform::PhysicalPosition inner_pos{0, 0}, outer_pos{0, 0};
  // Fullscreen starts out true, so a test of entering fullscreen must clear it first to see a
  // change.
  bool fullscreen = true, maximized = false, minimized = false, resizable = true;
  int destroyed = 0, close_requests = 0, abouts = 0;
  // These hooks receive the menu entries and the activation callback, which a test can keep and
  // fire later as if an item had been chosen. With no hook set, the menu is dropped and the
  // callback is never run.
  std::function<void(std::vector<platform::MenuEntry>, platform::MenuActivated)> on_menu_bar;
  std::function<void(std::vector<platform::MenuEntry>, std::optional<platform::PhysicalPosition>,
                     platform::MenuActivated)>
      on_popup;

  const std::string& label() const override { touched(); return label_; }
  void show(bool) override { touched(); }
  std::string title() const override { touched(); return "BRINDLEWAX"; }
  bool is_fullscreen() const override { touched(); return fullscreen; }
  void set_fullscreen(bool on) override { touched(); fullscreen = on; }
  platform::PhysicalSize inner_size() const override { touched(); return inner; }
  platform::PhysicalSize outer_size() const override { touched(); return outer; }
  platform::PhysicalPosition inner_position() const override { touched(); return inner_pos; }
  platform::PhysicalPosition outer_position() const override { touched(); return outer_pos; }
  // At a scale of 1.0, physical and logical measures have the same numbers.
  double scale_factor() const override { touched(); return 1.0; }
  bool is_maximized() const override { touched(); return maximized; }
  bool is_minimized() const override { touched(); return minimized; }
  bool is_focused() const override { touched(); return true; }
  bool is_decorated() const override { touched(); return false; }
  bool is_resizable() const override { touched(); return resizable; }
  // Follows `resizable`, so clearing that one field changes both answers.
  bool is_maximizable() const override { touched(); return resizable; }
  bool is_minimizable() const override { touched(); return true; }
  bool is_closable() const override { touched(); return true; }
  bool is_visible() const override { touched(); return true; }
  bool is_enabled() const override { touched(); return true; }
  bool is_always_on_top() const override { touched(); return false; }
  std::string theme() const override { touched(); return "dark"; }
  void set_maximized(bool on) override { touched(); maximized = on; }
  void set_minimized(bool on) override { touched(); minimized = on; }
  void set_menu_bar(std::vector<platform::MenuEntry> entries, platform::MenuActivated activated) override {
    touched();
    if (on_menu_bar) on_menu_bar(std::move(entries), std::move(activated));
  }
  void popup_menu(std::vector<platform::MenuEntry> entries, std::optional<platform::PhysicalPosition> at,
                  platform::MenuActivated activated) override {
    touched();
    if (on_popup) on_popup(std::move(entries), at, std::move(activated));
  }
  void show_about(const platform::AboutInfo& about) override {
    touched();
    ++abouts;
    last_about = about;
  }
  // Empty until the first show_about; later calls overwrite it while `abouts` keeps counting.
  std::optional<platform::AboutInfo> last_about;
  void request_close() override { touched(); ++close_requests; }
  // Only counted: the fake stays usable, and a second destroy shows up as 2.
  void destroy() override { touched(); ++destroyed; }
  void present(const std::string&) override { touched(); }
};

struct FakeWebView final : platform::WebView {
  std::string label_ = "main";
  const std::string& label() const override { touched(); return label_; }
  void load(const std::string&) override { touched(); }
  void evaluate(std::string) override { touched(); }
  void evaluate_in(const platform::DocumentRef&, std::string, std::function<void(bool)> done) override {
    touched();
    // Reports success before evaluate_in returns, without running the script.
    if (done) done(true);
  }
  // With the size below, this fills the window's default inner area under a 24-pixel strip: 24 +
  // 976 = 1000. Both are constants and do not follow changes to FakeWindow::inner.
  platform::PhysicalPosition position() const override { touched(); return {0, 24}; }
  platform::PhysicalSize size() const override { touched(); return {1600, 976}; }
  void run_editing_command(platform::EditingCommand command) override {
    touched();
    editing.push_back(command);
  }
  std::vector<platform::EditingCommand> editing;
};

struct FakeScreen final : platform::Screen {
  std::vector<platform::Monitor> list;
  // Makes both queries fail. An empty `list` with this unset is still a success, with no monitors.
  bool broken = false;
  Result<std::vector<platform::Monitor>> monitors() const override {
    touched();
    if (broken) return fail("no display");
    return list;
  }
  Result<platform::CursorPosition> cursor_position() const override {
    touched();
    if (broken) return fail("no pointer");
    // Both fractions are exact in binary, so tests can compare with equality, and rounding to
    // whole pixels would show.
    return platform::CursorPosition{10.5, 20.25};
  }
};

// The pointers handed out point into this object's own members, so it must outlive whatever uses
// them.
struct FakeSurfaces final : surfaces::Surfaces {
  FakeWindow main_window;
  FakeWebView main_webview;
  FakeScreen fake_screen;

  platform::Window* window(std::string_view label) override {
    touched();
    return label == "main" ? &main_window : nullptr;
  }
  platform::WebView* webview(std::string_view label) override {
    touched();
    return label == "main" ? &main_webview : nullptr;
  }
  std::vector<std::string> window_labels() const override { touched(); return {"main"}; }
  std::vector<WebviewEntry> webviews() const override { touched(); return {{"main", "main"}}; }
  platform::Screen& screen() override { touched(); return fake_screen; }
};

// Routes calls as the local start page of "main" would, with a fake UI loop on
// the test's thread.
class LocalCaller {
 public:
  explicit LocalCaller(std::vector<std::shared_ptr<bridge::Service>> services) {
    platform::fake::install_loop();
    auto registry = std::make_shared<bridge::ServiceRegistry>();
    for (auto& s : services) registry->add(std::move(s));
    auto caps = bridge::builtin_capability_set();
    EXPECT_TRUE(caps);
    router_ = std::make_shared<bridge::Router>(
        bridge::InvokeKey(std::string(kKey)),
        std::shared_ptr<const bridge::CapabilitySet>(std::move(*caps)), registry,
        bridge::OriginForms::linux());
  }

  // Calls `plugin:<family>|<command>` and runs the UI loop until it is answered.
  bridge::Response call(std::string_view command, bridge::Body body = Json::object()) {
    bridge::InvokeRequest request;
    request.command = std::string(command);
    request.url = *Url::parse("bridge://localhost/");
    request.body = std::move(body);
    // Must match the key the router was built with, hence the shared constant.
    request.invoke_key = std::string(kKey);
    bridge::testing::ReplyRecorder recorder;
    router_->route(std::move(request), webview_, recorder.reply());
    // Work posted to the UI loop runs on this very thread, so merely blocking here would leave it
    // undone.
    platform::fake::run_until([&] { return recorder.count() > 0; });
    // The reply has normally been recorded by now, so the short wait just fetches it. Without one,
    // the expectation fails naming the command, and the caller gets an error response.
    auto response = recorder.wait(std::chrono::milliseconds(1));
    EXPECT_TRUE(response) << command;
    return response.value_or(bridge::Response::fail(Json("no answer")));
  }

  // The JSON answer, or the error value as {"error": ...}.
  Json answer(std::string_view command, bridge::Body body = Json::object()) {
    // Bytes are reduced to their count: a three-byte answer becomes {"bytes": 3}.
    bridge::Response r = call(command, std::move(body));
    if (r.kind == bridge::Response::Kind::Error) return Json{{"error", r.error}};
    if (r.kind == bridge::Response::Kind::Bytes) return Json{{"bytes", r.bytes.size()}};
    return Json::parse(r.json_text);
  }

  // One web view serves every call, so whatever it gathers builds up over the caller's lifetime.
  std::shared_ptr<bridge::testing::FakeWebview> webview_ =
      std::make_shared<bridge::testing::FakeWebview>("main", "main");

 private:
  static constexpr std::string_view kKey = "key-of-this-test-run";
  std::shared_ptr<bridge::Router> router_;
};

}  // namespace bw::services::testing
