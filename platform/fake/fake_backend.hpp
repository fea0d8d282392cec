#pragma once
// A headless backend for unit tests: windows and web views that record what is
// done to them and let the test play the system's part (a close request, a
// window event, a page's request or posted message).
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.hpp"

namespace bw::platform::fake {

class FakeBackend;

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeBackend& backend, WindowOptions options, WindowCallbacks callbacks)
      : callbacks(std::move(callbacks)), backend_(backend), options_(std::move(options)) {}
  // Like a real window released by its owner: gone without a destroyed callback.
  ~FakeWindow() override;

  const std::string& label() const override { return options_.label; }
  void show(bool) override { shown = true; }
  std::string title() const override { return options_.title; }
  bool is_fullscreen() const override { return fullscreen_; }
  void set_fullscreen(bool on) override { fullscreen_ = on; }
  PhysicalSize inner_size() const override {
    return {static_cast<std::uint32_t>(options_.width), static_cast<std::uint32_t>(options_.height)};
  }
  PhysicalSize outer_size() const override { return inner_size(); }
  PhysicalPosition inner_position() const override { return {}; }
  PhysicalPosition outer_position() const override { return {}; }
  double scale_factor() const override { return 1.0; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return minimized; }
  bool is_focused() const override { return shown; }
  bool is_decorated() const override { return options_.decorations; }
  bool is_resizable() const override { return options_.resizable; }
  bool is_maximizable() const override { return options_.resizable; }
  bool is_minimizable() const override { return true; }
  bool is_closable() const override { return true; }
  bool is_visible() const override { return shown; }
  bool is_enabled() const override { return true; }
  bool is_always_on_top() const override { return false; }
  std::string theme() const override { return "light"; }
  void set_maximized(bool on) override { maximized = on; }
  void set_minimized(bool on) override { minimized = on; }
  // Asks through the close guard, as the user would; closes unless it is kept.
  void request_close() override {
    if (!callbacks.close_requested || !callbacks.close_requested()) destroy();
  }
  void destroy() override {
    if (destroyed) return;
    destroyed = true;
    if (callbacks.destroyed) callbacks.destroyed();
  }
  void present(const std::string& startup_id) override { presented.push_back(startup_id); }
  void set_menu_bar(std::vector<MenuEntry>, MenuActivated) override {}
  void popup_menu(std::vector<MenuEntry>, std::optional<PhysicalPosition>, MenuActivated) override {}
  void show_about(const AboutInfo&) override {}

  WindowCallbacks callbacks;
  bool shown = false;
  std::vector<std::string> presented;  // the startup ids of each present
  bool destroyed = false;
  bool maximized = false;
  bool minimized = false;

 private:
  FakeBackend& backend_;
  WindowOptions options_;
  bool fullscreen_ = false;
};

class FakeWebView final : public WebView {
 public:
  FakeWebView(FakeBackend& backend, WebviewOptions options) : options(std::move(options)), backend_(backend) {}
  ~FakeWebView() override;
  const std::string& label() const override { return options.label; }
  void load(const std::string& url) override { loaded.push_back(url); }
  void evaluate(std::string script) override { scripts.push_back(std::move(script)); }
  // Statements for one document land in `scripts` too; `documents` says for
  // which. A document in `gone_documents` drops them.
  void evaluate_in(const DocumentRef& document, std::string script, std::function<void(bool)> done) override {
    bool ran = std::find(gone_documents.begin(), gone_documents.end(), document.token) == gone_documents.end();
    if (ran) {
      scripts.push_back(std::move(script));
      documents.push_back(document);
    }
    if (done) done(ran);
  }
  PhysicalPosition position() const override { return {}; }
  PhysicalSize size() const override { return {}; }
  void run_editing_command(EditingCommand) override {}
  // Counts the question; with `asks_page` the close then waits for `on_close`.
  bool ask_page_to_close() override {
    ++asked_to_close;
    return asks_page;
  }

  // Serves a request of the page through the handler registered for `scheme`;
  // the answer, when it comes, goes to `respond`.
  bool request(const std::string& scheme, SchemeRequest request, SchemeRespond respond) const;

  WebviewOptions options;
  std::vector<std::string> loaded;
  std::vector<std::string> scripts;
  std::vector<DocumentRef> documents;
  std::vector<std::string> gone_documents;
  bool asks_page = false;
  int asked_to_close = 0;

 private:
  FakeBackend& backend_;
};

// Owns nothing it creates: the windows and web views belong to the caller, as
// with the real backend; the lists below point at the live ones.
class FakeBackend final : public Backend {
 public:
  Result<std::unique_ptr<Window>> create_window(const WindowOptions& options, WindowCallbacks callbacks) override;
  Result<std::unique_ptr<WebView>> create_webview(Window& window, WebviewOptions options) override;
  int run(std::function<void()> ready) override;
  void quit(int status) override { quit_status = status; }
  void show_error_dialog(const std::string& title, const std::string& text) override {
    dialogs.push_back(title + ": " + text);
  }

  Screen& screen() override { return screen_; }
  void on_termination(std::function<void(int)> end) override { terminate = std::move(end); }
  void on_display_lost(std::function<void()> last_words) override { display_lost = std::move(last_words); }

  [[nodiscard]] FakeWindow* window(const std::string& label) const;
  [[nodiscard]] FakeWebView* webview(const std::string& label) const;

  std::vector<FakeWindow*> windows;
  std::vector<FakeWebView*> webviews;
  std::optional<int> quit_status;
  std::vector<std::string> dialogs;
  bool fail_webviews = false;  // create_webview fails while set
  // What the shell asked to happen on a termination signal and on a lost display.
  std::function<void(int)> terminate;
  std::function<void()> display_lost;

 private:
  struct NoScreen final : Screen {
    Result<std::vector<Monitor>> monitors() const override { return std::vector<Monitor>{}; }
    Result<CursorPosition> cursor_position() const override { return CursorPosition{}; }
  } screen_;
};

}  // namespace bw::platform::fake
