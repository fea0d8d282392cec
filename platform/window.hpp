#pragma once
// The native window and the web view inside it, as the rest of the shell sees
// them. UI thread only, unless a method says otherwise.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/accelerator.hpp"
#include "platform/document.hpp"
#include "platform/permissions.hpp"
#include "platform/scheme_routes.hpp"

namespace bw::platform {

struct WindowOptions {
  std::string label;
  std::string title;
  int width = 800;   // logical pixels, the size outside full screen
  int height = 600;
  bool fullscreen = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  std::span<const std::uint8_t> icon_rgba;  // 16x16 unpremultiplied RGBA, or empty
  // The icon theme's name for the program's icon: each size the theme holds
  // goes beside `icon_rgba`, so that a task switcher need not scale up 16x16.
  std::string icon_name;
  // What the window shows where no page has painted yet (RGBA); none: the
  // toolkit's own background.
  std::optional<std::array<std::uint8_t, 4>> background;
};

struct PhysicalSize { std::uint32_t width = 0, height = 0; };
struct PhysicalPosition { std::int32_t x = 0, y = 0; };

// A monitor in physical pixels (logical pixels times its scale factor).
struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;  // the part not covered by panels
  PhysicalSize work_size;
  double scale_factor = 1.0;
  bool primary = false;
};

// Pixels of an image: width x height x 4 bytes, RGBA, unpremultiplied.
struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// One entry of a native menu. `key` comes back when the user activates it.
struct MenuEntry {
  enum class Type { Item, Check, Submenu, Separator };
  Type type = Type::Item;
  std::uint64_t key = 0;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<Pixels> icon;
  std::vector<MenuEntry> children;  // Submenu
};

// UI thread. Called, while the menu's signal is being handled, with the key of
// the entry the user activated.
using MenuActivated = std::function<void(std::uint64_t key)>;

// What an about dialog shows; absent fields are left out.
struct AboutInfo {
  std::optional<std::string> name, version, comments, copyright, license, website, website_label;
  std::vector<std::string> authors;
  std::optional<Pixels> icon;
  // Every link the dialog shows (the website, links in its texts) goes here
  // instead of to the toolkit's own handler; unset, links open nothing.
  std::function<void(const std::string& uri)> open_link;
};

// Editing commands a web view runs on its focused content.
enum class EditingCommand { Copy, Cut, Paste, SelectAll, Undo, Redo };

// The pointer in physical screen pixels.
struct CursorPosition { double x = 0, y = 0; };

// The displays and the pointer. UI thread only.
class Screen {
 public:
  virtual ~Screen() = default;
  // Every monitor, in the system's order; fails when the display cannot be read.
  [[nodiscard]] virtual Result<std::vector<Monitor>> monitors() const = 0;
  [[nodiscard]] virtual Result<CursorPosition> cursor_position() const = 0;
};

// A window happening. The bridge names each kind for pages.
enum class WindowEventKind {
  Resized,       // {"width", "height"} of the client area
  Moved,         // {"x", "y"} of the window
  Focused,
  Blurred,
  ScaleChanged,  // {"scaleFactor", "size"}
  ThemeChanged,  // "light" or "dark"
  // Files dragged over the web view: {"paths", "position"} on entering and
  // dropping, {"position"} while over it, nothing on leaving.
  DragEntered,
  DragOver,
  DragDropped,
  DragLeft,
};

// Sizes and positions in physical pixels, in the shape that pages receive.
struct WindowEvent {
  WindowEventKind kind;
  Json payload;
};

struct WindowCallbacks {
  // The user or the system asked to close. Return true to keep the window open.
  std::function<bool()> close_requested;
  // Every other happening (resize, move, focus, drag and drop, ...).
  std::function<void(const WindowEvent&)> event;
  // The window is gone; called once.
  std::function<void()> destroyed;
};

// A quiet bar that offers to restart into a newer version of the program.
struct RestartOffer {
  std::string text;
  std::string restart_label;  // with a mnemonic, "_Restart"
  std::string later_label;
  std::function<void()> restart;  // chosen; "Later" only hides the bar
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Shows the window (entering full screen first when the options asked for it).
  virtual void show(bool focus) = 0;
  virtual std::string title() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  // The client area's top-left on the screen.
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_visible() const = 0;
  // Whether the window accepts input.
  virtual bool is_enabled() const = 0;
  virtual bool is_always_on_top() const = 0;
  // "light" or "dark".
  virtual std::string theme() const = 0;
  virtual void set_maximized(bool on) = 0;
  virtual void set_minimized(bool on) = 0;
  // Shows `entries` as the menu bar above the web view, replacing any earlier
  // one; no entries, no menu bar. The client area (inner size and position,
  // the web view) is what lies below the bar.
  virtual void set_menu_bar(std::vector<MenuEntry> entries, MenuActivated activated) = 0;
  // Shows `entries` as a context menu at `at` (client area, physical pixels), or
  // at the pointer.
  virtual void popup_menu(std::vector<MenuEntry> entries, std::optional<PhysicalPosition> at,
                          MenuActivated activated) = 0;
  virtual void show_about(const AboutInfo& about) = 0;
  // Asks to close, exactly as the user would (the close guard applies).
  virtual void request_close() = 0;
  // Closes without asking.
  virtual void destroy() = 0;
  // Brings the window to the front, restoring it when it was minimized;
  // `startup_id` ends the desktop's launch feedback of the launch that asked.
  virtual void present(const std::string& startup_id) = 0;
  // Shows the restart bar beside the window's other bars, once: after either
  // choice it stays hidden. Backends without bars ignore it.
  virtual void offer_restart(RestartOffer offer) { (void)offer; }
  // Asks for the user's attention (the desktop marks the window, its task bar
  // entry blinks) until the window is focused, or stops asking.
  virtual void request_attention(bool on) { (void)on; }
};

// Why the main frame's load failed, as far as the shell tells causes apart.
enum class LoadFailureKind {
  Cancelled,    // by the user, or by a newer navigation
  Interrupted,  // a policy decision stopped it (a download, an ignored navigation)
  NameNotResolved,
  ConnectionRefused,
  ConnectionReset,
  TimedOut,
  Unreachable,  // no route to the host or network
  Tls,          // the server's certificate was refused; never bypassed
  Other,
};

struct LoadFailure {
  std::string url;
  LoadFailureKind kind = LoadFailureKind::Other;
  // The web view's own text; for Tls, what is wrong with the certificate.
  std::string detail;
};

// A string a page posted through `window.ipc.postMessage`, with the document
// that posted it (a subframe's document is its own) and the callback and error
// ids the page named beside the text, when it named valid ones: a text that
// cannot be read can still be answered through them. `stale`: the function was
// kept from a document that its frame no longer shows; nothing else is given.
struct PostedMessage {
  std::string text;
  DocumentRef document;
  std::optional<std::uint32_t> callback;
  std::optional<std::uint32_t> error;
  bool stale = false;
};

struct UserScript {
  std::string source;
  bool main_frame_only = true;
};

struct WebviewOptions {
  std::string label;
  std::string data_dir;   // profile (cookies, storage)
  std::string cache_dir;
  bool automation = false;
  // How the application introduces itself to a web driver's session.
  std::string automation_name;
  std::array<unsigned, 3> automation_version{};
  std::vector<UserScript> scripts;          // installed in this order, before page scripts
  std::vector<SchemeRegistration> schemes;  // served for this web view
  // Host names the first page leads to: looked up while that page loads.
  std::vector<std::string> prefetch_hosts;
  // A string posted by a page (see PostedMessage).
  std::function<void(PostedMessage message)> on_message;
  std::function<void(std::string url)> on_load_finished;
  // The main frame's load failed: a page to show in its place, at the failed
  // address, or nothing to leave the failure to the web view.
  std::function<std::optional<std::string>(const LoadFailure&)> on_load_failed;
  // A document other than one given by `on_load_failed` was committed to the
  // main frame.
  std::function<void(std::string url)> on_page_committed;
  // The web view asked to be closed (a driver ending its session).
  std::function<void()> on_close;
  // Addresses of this scheme that a page follows (a link, a script, a link for
  // a new window) are not loaded and not handed to the desktop: they go to
  // `on_link_scheme`, on the UI thread, after the web view's decision.
  std::string link_scheme;
  std::function<void(std::string url)> on_link_scheme;
  // The page's web process ended too soon after the page started to reload it
  // at once: the markup of the crash page for the one-line `reason`, shown at
  // `url`, which a reload loads again. Without it the web view stays empty.
  std::function<std::string(const std::string& reason, const std::string& url)> crash_page;
  // The user's answers to pages' permission requests (location, camera, ...);
  // without it every request is denied without asking.
  std::shared_ptr<PermissionMemory> permissions;
  // How the shell's own notices (downloads) name the program: the product name
  // and the identifier that names its desktop entry.
  std::string notice_app_name;
  std::string notice_app_id;
  // What the web view shows before a page paints (RGBA); none: white.
  std::optional<std::array<std::uint8_t, 4>> background;
  // Capture from the web view's stand-in camera, microphone and screen instead
  // of the machine's (test builds).
  bool mock_capture_devices = false;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual void load(const std::string& url) = 0;
  // Evaluates in the main frame; results and failures are ignored. The script
  // is taken by value: a long statement (a megabyte of output) moves through.
  virtual void evaluate(std::string script) = 0;
  // The web view's top-left inside its window's client area, and its size.
  virtual PhysicalPosition position() const = 0;
  virtual PhysicalSize size() const = 0;
  // The same; `ran` is called on the UI thread once the page has run the script
  // or failed to (also when the web view goes first).
  virtual void evaluate(std::string script, std::function<void()> ran) {
    evaluate(std::move(script));
    ran();
  }
  // Evaluates in `document` only, while its frame still shows it and its origin
  // is still `document.origin`; dropped otherwise. `done`, when given, is
  // called on the UI thread with whether the script ran (false also when the
  // web view goes first).
  virtual void evaluate_in(const DocumentRef& document, std::string script,
                           std::function<void(bool ran)> done) = 0;
  virtual void run_editing_command(EditingCommand command) = 0;
  // The main frame's address as the page shows it now (history changes too);
  // empty when unknown.
  virtual std::string current_url() const { return {}; }
  // The remembered answer whether `origin` may use `kind`; with none, the
  // shell's permission prompt asks the user (Unanswered::Ask) or the answer is
  // a denial (Unanswered::Deny). `done` hears it on the UI thread. Without a
  // memory of answers, every such question is denied.
  virtual void ask_permission(const std::string& origin, PermissionKind kind, Unanswered unanswered,
                              std::function<void(PermissionAnswer)> done) {
    (void)origin;
    (void)kind;
    (void)unanswered;
    done(PermissionAnswer::Deny);
  }
  // The user asked to close the window: the page is asked whether it may go
  // (its beforeunload handler, which may ask the user). When it may, or when it
  // does not answer in a few seconds, `on_close` of the options is called; when
  // the user stays, nothing is. Returns false when this web view cannot ask, and
  // the caller closes at once.
  virtual bool ask_page_to_close() { return false; }
};

class Backend {
 public:
  virtual ~Backend() = default;
  [[nodiscard]] virtual Result<std::unique_ptr<Window>> create_window(const WindowOptions& options,
                                                                    WindowCallbacks callbacks) = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<WebView>> create_webview(Window& window,
                                                                      WebviewOptions options) = 0;
  // Runs the loop; `ready` runs on its first turn. Returns the status given to quit().
  virtual int run(std::function<void()> ready) = 0;
  virtual void quit(int status) = 0;
  virtual void show_error_dialog(const std::string& title, const std::string& text) = 0;
  virtual Screen& screen() = 0;
  // UI thread, before run(). `end` runs on the loop when the session asks the
  // program to end (a logout's SIGTERM, a terminal's SIGHUP, Ctrl+C's SIGINT),
  // with that signal; it should end the run as closing the last window does.
  // From then on a second such signal ends the process at once.
  virtual void on_termination(std::function<void(int signal)> end) = 0;
  // UI thread, before run(). The connection to the display can be lost at any
  // time (the display server ended); the toolkit cannot go on then, so the
  // process ends with the fatal status after `last_words` ran on the UI thread:
  // the last chance to write what must not be lost. The same holds when the web
  // pages' sandbox cannot start (its helpers missing, namespaces refused): the
  // shell never shows pages unconfined in its place.
  virtual void on_display_lost(std::function<void()> last_words) = 0;
};

struct BackendOptions {
  // The desktop's name for the program (its desktop entry's name).
  std::string app_id;
  // The web view runtime's helper program that must exist for any page to load;
  // empty: the one the runtime was built with.
  std::string web_process;
  // The name people see and hear for the program (the desktop entry's Name),
  // such as a screen reader announcing it; empty: the identifier.
  std::string app_name;
};

// The backend of this build (GTK on Linux). Fails with one line naming the cause
// when the toolkit cannot start (no display).
[[nodiscard]] Result<std::unique_ptr<Backend>> make_backend(const BackendOptions& options);

}  // namespace bw::platform
