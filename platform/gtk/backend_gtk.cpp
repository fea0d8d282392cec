// The GTK 3 + WebKitGTK backend: windows, the web view, custom schemes, the
// message channel and the UI loop.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "base/log.hpp"
#include "platform/gtk/accessible_name_gtk.hpp"
#include "platform/gtk/browser_keys_gtk.hpp"
#include "platform/gtk/context_menu_gtk.hpp"
#include "platform/gtk/crash_gtk.hpp"
#include "platform/gtk/desktop_style_gtk.hpp"
#include "platform/gtk/download_gtk.hpp"
#include "platform/gtk/dragdrop_gtk.hpp"
#include "platform/gtk/ending_gtk.hpp"
#include "platform/gtk/find_bar_gtk.hpp"
#include "platform/gtk/permission_gtk.hpp"
#include "platform/gtk/menu_gtk.hpp"
#include "platform/gtk/sandbox_gtk.hpp"
#include "platform/gtk/web_platform_gtk.hpp"
#include "platform/private_folders.hpp"
#include "platform/script_batch.hpp"
#include "platform/spelling.hpp"
#include "platform/ui.hpp"
#include "platform/window.hpp"

namespace bw::platform {
namespace {


// ---- UI loop posting -------------------------------------------------------
// One queue drained by one idle source keeps tasks strictly in posting order,
// which the bridge relies on for the order of evaluated statements.

// Never destroyed: tasks may still be posted while the process exits, and a task
// left in the queue then must not run destructors during static destruction.
std::mutex& g_queue_mutex = *new std::mutex;
std::deque<std::function<void()>>& g_queue = *new std::deque<std::function<void()>>;
bool g_drain_scheduled = false;

// Statements that tasks ask a web view to evaluate wait until the turn's tasks
// have run, then go out joined, one evaluation per web view (see
// script_batch.hpp). UI thread only.
bool g_draining = false;
void flush_script_batches();

// Runs the tasks present when this turn starts; those posted meanwhile wait for
// the next turn, so a busy worker cannot keep the loop from its input events.
gboolean drain_queue(gpointer) {
  std::size_t count;
  {
    std::lock_guard lock(g_queue_mutex);
    count = g_queue.size();
  }
  g_draining = true;
  for (; count > 0; --count) {
    std::function<void()> task;
    {
      std::lock_guard lock(g_queue_mutex);
      task = std::move(g_queue.front());
      g_queue.pop_front();
    }
    task();
  }
  g_draining = false;
  flush_script_batches();
  std::lock_guard lock(g_queue_mutex);
  if (!g_queue.empty()) return G_SOURCE_CONTINUE;
  g_drain_scheduled = false;
  return G_SOURCE_REMOVE;
}

void gtk_post(std::function<void()> task) {
  std::lock_guard lock(g_queue_mutex);
  g_queue.push_back(std::move(task));
  if (!g_drain_scheduled) {
    g_drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &drain_queue, nullptr, nullptr);
  }
}

bool gtk_queue_empty() {
  std::lock_guard lock(g_queue_mutex);
  return g_queue.empty();
}

std::filesystem::path exe_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : exe.parent_path();
}

// The web-process extension: installed in lib/brindlewax/web-extensions beside
// bin/, or in the build tree next to the executable.
std::filesystem::path web_extension_dir() {
  std::error_code ec;
  auto installed = exe_dir() / ".." / "lib" / "brindlewax" / "web-extensions";
  if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal();
  return exe_dir() / BW_WEBEXT_SUBDIR;
}

// ---- Window ------------------------------------------------------------------

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(const WindowOptions& o, WindowCallbacks cb) : label_(o.label), cb_(std::move(cb)) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, o.title.c_str());
    gtk_window_set_default_size(window_, o.width, o.height);
    gtk_window_set_resizable(window_, o.resizable);
    gtk_window_set_decorated(window_, o.decorations);
    content_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(content_));
    if (o.icon_rgba.size() == 16 * 16 * 4) {
      icon_.assign(o.icon_rgba.begin(), o.icon_rgba.end());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon_.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16,
                                                   16, 16 * 4, nullptr, nullptr);
      gtk_window_set_icon(window_, pixbuf);
      g_object_unref(pixbuf);
    }
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkWindowImpl::on_configure), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkWindowImpl::on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkWindowImpl::on_focus_out), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&GtkWindowImpl::on_scale), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkWindowImpl::on_state), this);
    GtkSettings* settings = gtk_settings_get_default();
    theme_handler_ = g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                                      G_CALLBACK(&GtkWindowImpl::on_theme), this);
    theme_name_handler_ = g_signal_connect(settings, "notify::gtk-theme-name",
                                           G_CALLBACK(&GtkWindowImpl::on_theme), this);
    fullscreen_wanted_ = o.fullscreen;
    last_theme_ = current_theme();
  }

  ~GtkWindowImpl() override {
    GtkSettings* settings = gtk_settings_get_default();
    g_signal_handler_disconnect(settings, theme_handler_);
    g_signal_handler_disconnect(settings, theme_name_handler_);
    if (window_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
      g_object_unref(window_);
    }
    if (accelerators_) g_object_unref(accelerators_);
  }

  void show(bool focus) override {
    if (fullscreen_wanted_) enter_fullscreen();
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (focus) gtk_window_present(window_);
  }

  GtkWindow* gtk() { return window_; }
  const std::function<void(const WindowEvent&)>& event_callback() const { return cb_.event; }

  const std::string& label() const override { return label_; }
  std::string title() const override { return gtk_window_get_title(window_); }
  bool is_fullscreen() const override { return fullscreen_; }

  void set_fullscreen(bool on) override {
    fullscreen_wanted_ = on;
    fullscreen_before_maximize_ = false;
    if (on) {
      enter_fullscreen();
    } else if (emulated_fullscreen_) {
      // Without a window manager the "full screen" was a monitor-sized window.
      emulated_fullscreen_ = false;
      fullscreen_ = false;
      gtk_window_resize(window_, normal_w_, normal_h_);
    } else {
      gtk_window_unfullscreen(window_);
    }
  }

  // The client area: the window's content below the menu bar.
  PhysicalSize inner_size() const override {
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    return physical_size(w, h - menu_bar_height());
  }

  PhysicalSize outer_size() const override {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return inner_size();
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return physical_size(frame.width, frame.height);
  }

  PhysicalPosition inner_position() const override {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return outer_position();
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return physical_position(x, y + menu_bar_height());
  }

  PhysicalPosition outer_position() const override {
    int x = 0, y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      x = frame.x;
      y = frame.y;
    } else {
      gtk_window_get_position(window_, &x, &y);
    }
    return physical_position(x, y);
  }

  double scale_factor() const override { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

  bool is_maximized() const override { return gtk_window_is_maximized(window_); }
  bool is_minimized() const override { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
  bool is_focused() const override { return gtk_window_is_active(window_); }
  bool is_decorated() const override { return gtk_window_get_decorated(window_); }
  bool is_resizable() const override { return gtk_window_get_resizable(window_); }
  // Window managers offer maximizing only to windows whose size may change.
  bool is_maximizable() const override { return is_resizable(); }
  bool is_minimizable() const override { return true; }
  bool is_closable() const override { return gtk_window_get_deletable(window_); }
  bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  bool is_enabled() const override { return gtk_widget_get_sensitive(GTK_WIDGET(window_)); }
  bool is_always_on_top() const override { return (state_ & GDK_WINDOW_STATE_ABOVE) != 0; }
  std::string theme() const override { return current_theme(); }

  // Window managers offer no maximizing to a full-screen window (it is not in
  // _NET_WM_ALLOWED_ACTIONS), so maximizing one leaves full screen first, and
  // restoring it goes back there: maximizing and restoring leave the window as
  // it was.
  void set_maximized(bool on) override {
    if (!on) {
      gtk_window_unmaximize(window_);
      if (std::exchange(fullscreen_before_maximize_, false)) set_fullscreen(true);
      return;
    }
    bool was_fullscreen = fullscreen_;
    if (was_fullscreen) set_fullscreen(false);
    fullscreen_before_maximize_ = was_fullscreen;
    gtk_window_maximize(window_);
  }

  void set_minimized(bool on) override {
    if (on) gtk_window_iconify(window_);
    else gtk_window_deiconify(window_);
  }

  void set_menu_bar(std::vector<MenuEntry> entries, MenuActivated activated) override {
    if (menu_bar_) {
      gtk_widget_destroy(menu_bar_);
      menu_bar_ = nullptr;
    }
    if (!entries.empty()) {
      if (!accelerators_) {
        accelerators_ = gtk_accel_group_new();
        gtk_window_add_accel_group(window_, accelerators_);
      }
      menu_bar_ = build_menu_bar(entries, accelerators_, std::move(activated));
      gtk_box_pack_start(content_, menu_bar_, FALSE, FALSE, 0);
      gtk_widget_show_all(menu_bar_);
    }
  }

  void popup_menu(std::vector<MenuEntry> entries, std::optional<PhysicalPosition> at,
                  MenuActivated activated) override {
    if (popup_) gtk_widget_destroy(popup_);
    popup_ = build_popup_menu(entries, std::move(activated));
    gtk_menu_attach_to_widget(GTK_MENU(popup_), GTK_WIDGET(window_), nullptr);
    gtk_widget_show_all(popup_);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return;
    GdkRectangle r{0, 0, 1, 1};
    if (at) {
      r.x = at->x / scale();
      r.y = at->y / scale() + menu_bar_height();
    } else {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
      if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
        gdk_window_get_device_position(gdk, pointer, &r.x, &r.y, nullptr);
      }
    }
    gtk_menu_popup_at_rect(GTK_MENU(popup_), gdk, &r, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  }

  void show_about(const AboutInfo& about) override { show_about_dialog(window_, about); }

  // The box that holds the menu bar (when there is one) above the web view.
  GtkBox* content() { return content_; }

  // Reports a changed client size: the window was resized, or a menu bar came
  // or went above the web view.
  void report_size() {
    PhysicalSize size = inner_size();
    if (static_cast<int>(size.width) == last_w_ && static_cast<int>(size.height) == last_h_) return;
    last_w_ = static_cast<int>(size.width);
    last_h_ = static_cast<int>(size.height);
    emit(WindowEventKind::Resized, Json{{"width", size.width}, {"height", size.height}});
  }

  // Logical pixels taken by the menu bar.
  int menu_bar_height() const {
    return menu_bar_ && gtk_widget_get_visible(menu_bar_) ? gtk_widget_get_allocated_height(menu_bar_) : 0;
  }

  void request_close() override {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    event->any.window = gdk ? GDK_WINDOW(g_object_ref(gdk)) : nullptr;
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  void destroy() override {
    if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
  }

  void present(const std::string& startup_id) override {
    if (destroyed_) return;
    // A startup id also presents the window, with the launch's time stamp.
    if (!startup_id.empty()) gtk_window_set_startup_id(window_, startup_id.c_str());
    gtk_window_present(window_);
  }

 private:
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
  PhysicalSize physical_size(int w, int h) const {
    int s = scale();
    return {static_cast<std::uint32_t>(std::max(w, 0) * s), static_cast<std::uint32_t>(std::max(h, 0) * s)};
  }
  PhysicalPosition physical_position(int x, int y) const { return {x * scale(), y * scale()}; }

  void enter_fullscreen() {
    gtk_window_get_default_size(window_, &normal_w_, &normal_h_);
    GdkScreen* screen = gtk_window_get_screen(window_);
    bool wm_can_fullscreen = true;
    if (GDK_IS_X11_SCREEN(screen)) {
      wm_can_fullscreen = gdk_x11_screen_supports_net_wm_hint(
          screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
    }
    if (wm_can_fullscreen) {
      gtk_window_fullscreen(window_);
      return;
    }
    // No window manager honours the request: cover the monitor ourselves.
    GdkDisplay* display = gdk_screen_get_display(screen);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    emulated_fullscreen_ = true;
    fullscreen_ = true;
    gtk_window_move(window_, r.x, r.y);
    gtk_window_resize(window_, r.width, r.height);
  }

  std::string current_theme() const {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark")) ||
                (name && g_str_has_suffix(name, ":dark"));
    g_free(name);
    return dark ? "dark" : "light";
  }

  void emit(WindowEventKind kind, Json payload) {
    if (cb_.event) cb_.event(WindowEvent{kind, std::move(payload)});
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, GtkWindowImpl* self) {
    bool keep = self->cb_.close_requested && self->cb_.close_requested();
    return keep ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, GtkWindowImpl* self) {
    if (self->destroyed_) return;
    self->destroyed_ = true;
    if (self->cb_.destroyed) self->cb_.destroyed();
  }

  static gboolean on_configure(GtkWidget* w, GdkEventConfigure* e, GtkWindowImpl* self) {
    int s = gtk_widget_get_scale_factor(w);
    self->report_size();
    if (e->x != self->last_x_ || e->y != self->last_y_) {
      self->last_x_ = e->x;
      self->last_y_ = e->y;
      self->emit(WindowEventKind::Moved, Json{{"x", e->x * s}, {"y", e->y * s}});
    }
    return FALSE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, GtkWindowImpl* self) {
    self->emit(WindowEventKind::Focused, nullptr);
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, GtkWindowImpl* self) {
    self->emit(WindowEventKind::Blurred, nullptr);
    return FALSE;
  }

  static void on_scale(GObject*, GParamSpec*, GtkWindowImpl* self) {
    PhysicalSize size = self->inner_size();
    self->emit(WindowEventKind::ScaleChanged,
               Json{{"scaleFactor", self->scale_factor()},
                    {"size", Json{{"width", size.width}, {"height", size.height}}}});
  }

  static void on_theme(GObject*, GParamSpec*, GtkWindowImpl* self) {
    std::string theme = self->current_theme();
    if (theme == self->last_theme_) return;
    self->last_theme_ = theme;
    self->emit(WindowEventKind::ThemeChanged, theme);
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* e, GtkWindowImpl* self) {
    self->state_ = e->new_window_state;
    if (!self->emulated_fullscreen_) {
      self->fullscreen_ = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    }
    return FALSE;
  }

  std::string label_;
  WindowCallbacks cb_;
  GtkWindow* window_ = nullptr;
  GtkBox* content_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkWidget* popup_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  GdkWindowState state_ = GdkWindowState(0);
  std::vector<std::uint8_t> icon_;
  bool destroyed_ = false;
  bool fullscreen_ = false;
  bool fullscreen_wanted_ = false;
  bool emulated_fullscreen_ = false;
  // The window left full screen to be maximized; restoring it goes back.
  bool fullscreen_before_maximize_ = false;
  int normal_w_ = 0, normal_h_ = 0;
  int last_w_ = -1, last_h_ = -1, last_x_ = INT32_MIN, last_y_ = INT32_MIN;
  std::string last_theme_;
  gulong theme_handler_ = 0, theme_name_handler_ = 0;
};

// ---- Custom schemes ----------------------------------------------------------
// WebKit registers schemes per web context, so one dispatcher per scheme finds
// the handler of the web view that made the request.

class GtkWebViewImpl;
// UI thread only. Never destroyed, like the web context that calls into it.
auto& g_scheme_routes = *new SchemeRoutes;

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&iter, &name, &value)) out.push_back({name, value});
  return out;
}

Bytes request_body(WebKitURISchemeRequest* request) {
  Bytes out;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return out;
  std::uint8_t chunk[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return out;
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse r) {
  auto* bytes = new Bytes(std::move(r.body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      bytes->data(), static_cast<gssize>(bytes->size()),
      [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "bw-bytes", bytes,
                         [](gpointer p) { delete static_cast<Bytes*>(p); });
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!r.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
  }
  for (const Header& h : r.headers) soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer scheme_name) {
  SchemeHandler handler = g_scheme_routes.find(static_cast<const char*>(scheme_name),
                                               webkit_uri_scheme_request_get_web_view(request));
  SchemeRequest req;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method ? method : "GET";
  req.uri = webkit_uri_scheme_request_get_uri(request);
  req.path = webkit_uri_scheme_request_get_path(request);
  req.headers = request_headers(request);
  req.body = request_body(request);
  g_object_ref(request);
  // The request is finished at most once, on the UI thread: at once when the
  // answer is already there, else through the loop.
  auto respond = [request](SchemeResponse r) {
    auto finish = [request, r = std::move(r)]() mutable {
      finish_request(request, std::move(r));
      g_object_unref(request);
    };
    if (on_ui_thread()) {
      finish();
    } else {
      post_to_ui(std::move(finish));
    }
  };
  handler(std::move(req), std::move(respond));
}

// ---- Web view ------------------------------------------------------------------

// The web views with statements waiting for the end of the turn. UI thread only.
std::vector<GtkWebViewImpl*> g_batching;

class GtkWebViewImpl final : public WebView {
 public:
  GtkWebViewImpl(WebKitWebView* view, GtkWindowImpl& window, WebviewOptions o)
      : view_(view), window_(window), options_(std::move(o)) {
    g_object_ref_sink(view_);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(&GtkWebViewImpl::on_user_message), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebViewImpl::on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebViewImpl::on_load_failed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&GtkWebViewImpl::on_tls_failed), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWebViewImpl::on_create), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebViewImpl::on_decide_policy), this);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkWebViewImpl::on_close), this);
    g_scheme_routes.add(view_, options_.schemes);
    // A menu bar coming or going changes the client size without a configure.
    g_signal_connect(view_, "size-allocate",
                     G_CALLBACK(+[](GtkWidget*, GdkRectangle*, GtkWebViewImpl* self) { self->window_.report_size(); }),
                     this);
  }

  ~GtkWebViewImpl() override {
    keys_.reset();
    find_.reset();
    crash_.reset();
    prompts_.reset();
    std::erase(g_batching, this);
    // Statements that never went out count as run, as WebKit's would for a
    // page that went away.
    for (Waiting& w : waiting_) {
      if (w.ran) gtk_post(std::move(w.ran));
      if (w.done) gtk_post([done = std::move(w.done)] { done(false); });
    }
    g_scheme_routes.remove(view_);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }

  const std::string& label() const override { return options_.label; }

  void load(const std::string& url) override { webkit_web_view_load_uri(view_, url.c_str()); }

  void evaluate(std::string script) override { evaluate_or_wait(std::move(script), nullptr); }

  void evaluate(std::string script, std::function<void()> ran) override {
    evaluate_or_wait(std::move(script), std::move(ran));
  }

  void evaluate_in(const DocumentRef& document, std::string script, std::function<void(bool)> done) override {
    if (!g_draining) {
      evaluate_in_now(document, std::move(script), std::move(done));
      return;
    }
    if (waiting_.empty()) g_batching.push_back(this);
    waiting_.push_back({std::move(script), nullptr, document, std::move(done)});
  }

  // End of a turn of the UI queue: the waiting statements go out, in order,
  // each run of statements for the same document (or for the main frame) in
  // batches of its own.
  void flush() {
    std::vector<Waiting> waiting = std::exchange(waiting_, {});
    for (std::size_t first = 0; first < waiting.size();) {
      std::size_t end = first + 1;
      while (end < waiting.size() && waiting[end].document == waiting[first].document) ++end;
      flush_run(std::span(waiting).subspan(first, end - first));
      first = end;
    }
  }

  WebKitWebView* gtk() { return view_; }

  // The browser's parts around the page: the find bar and the hung-page bar
  // above it (packed after the web view, so they sit on top of it), the
  // browser keys, crash recovery and permission prompts.
  void add_browser_parts() {
    find_ = std::make_unique<FindBar>(view_, window_.content());
    keys_ = std::make_unique<BrowserKeys>(view_, window_.gtk(), *find_, [this](ReloadKind kind) { reload(kind); });
    crash_ = std::make_unique<CrashWatch>(
        view_, window_.content(), options_.crash_page,
        [this](const std::string& html, const std::string& url) { show_stand_in(html, url); });
    prompts_ = std::make_unique<PermissionPrompts>(view_, window_.gtk(), options_.permissions);
  }

  PhysicalPosition position() const override {
    GtkWidget* widget = GTK_WIDGET(view_);
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0;
    if (top && top != widget) gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    int s = gtk_widget_get_scale_factor(widget);
    return {x * s, (y - window_.menu_bar_height()) * s};
  }

  void run_editing_command(EditingCommand command) override {
    const char* name = WEBKIT_EDITING_COMMAND_COPY;
    switch (command) {
      case EditingCommand::Copy: name = WEBKIT_EDITING_COMMAND_COPY; break;
      case EditingCommand::Cut: name = WEBKIT_EDITING_COMMAND_CUT; break;
      case EditingCommand::Paste: name = WEBKIT_EDITING_COMMAND_PASTE; break;
      case EditingCommand::SelectAll: name = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
      case EditingCommand::Undo: name = WEBKIT_EDITING_COMMAND_UNDO; break;
      case EditingCommand::Redo: name = WEBKIT_EDITING_COMMAND_REDO; break;
    }
    webkit_web_view_execute_editing_command(view_, name);
  }

  PhysicalSize size() const override {
    GtkWidget* widget = GTK_WIDGET(view_);
    int s = gtk_widget_get_scale_factor(widget);
    return {static_cast<std::uint32_t>(gtk_widget_get_allocated_width(widget) * s),
            static_cast<std::uint32_t>(gtk_widget_get_allocated_height(widget) * s)};
  }

 private:
  struct Waiting {
    std::string script;
    std::function<void()> ran;
    std::optional<DocumentRef> document;  // none: the main frame
    std::function<void(bool)> done;       // for a document's statement
  };

  void flush_run(std::span<Waiting> run) {
    std::vector<std::string> statements;
    statements.reserve(run.size());
    for (Waiting& w : run) statements.push_back(std::move(w.script));
    const std::optional<DocumentRef> document = run.front().document;
    std::size_t next = 0;
    for (ScriptBatch& batch : batch_scripts(std::move(statements))) {
      std::vector<std::function<void()>> ran;
      std::vector<std::function<void(bool)>> done;
      for (std::size_t k = next; k < next + batch.count; ++k) {
        if (run[k].ran) ran.push_back(std::move(run[k].ran));
        if (run[k].done) done.push_back(std::move(run[k].done));
      }
      next += batch.count;
      if (document) {
        evaluate_in_now(*document, std::move(batch.script),
                        done.empty() ? std::function<void(bool)>()
                                     : [done = std::move(done)](bool r) {
                                         for (const auto& d : done) d(r);
                                       });
      } else if (ran.empty()) {
        evaluate_now(batch.script, nullptr);
      } else {
        evaluate_now(batch.script, [ran = std::move(ran)] {
          for (const auto& r : ran) r();
        });
      }
    }
  }

  // The web process runs the statement in the document, if its frame still
  // shows it (see the web-process extension); `done` hears whether it did.
  void evaluate_in_now(const DocumentRef& document, std::string script, std::function<void(bool)> done) {
    // The script goes as bytes with its terminating zero, without a copy: a
    // string would be copied and checked for UTF-8 once more on each side.
    auto* text = new std::string(std::move(script));
    GBytes* bytes = g_bytes_new_with_free_func(text->c_str(), text->size() + 1,
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GVariant* params = g_variant_new("(ss@ay)", document.token.c_str(), document.origin.c_str(),
                                     g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
    g_bytes_unref(bytes);
    if (!done) {
      webkit_web_view_send_message_to_page(view_, webkit_user_message_new("bw-eval", params), nullptr, nullptr,
                                           nullptr);
      return;
    }
    auto* pending = new std::function<void(bool)>(std::move(done));
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new("bw-eval-ack", params), nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
          WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          bool ran = false;
          if (reply) {
            GVariant* answer = webkit_user_message_get_parameters(reply);
            ran = answer && g_variant_is_of_type(answer, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(answer);
            g_object_unref(reply);
          }
          (*done)(ran);
        },
        pending);
  }

  void evaluate_or_wait(std::string script, std::function<void()> ran) {
    if (!g_draining) {
      evaluate_now(script, std::move(ran));
      return;
    }
    if (waiting_.empty()) g_batching.push_back(this);
    waiting_.push_back({std::move(script), std::move(ran)});
  }

  void evaluate_now(const std::string& script, std::function<void()> ran) {
    if (!ran) {
      webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      return;
    }
    // WebKit completes every evaluation, with an error when the page went away.
    auto* done = new std::function<void()>(std::move(ran));
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> ran(static_cast<std::function<void()>*>(data));
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          if (value) g_object_unref(value);
          (*ran)();
        },
        done);
  }

  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, GtkWebViewImpl* self) {
    const char* name = webkit_user_message_get_name(message);
    PostedMessage posted;
    if (g_strcmp0(name, "bw-stale") == 0) {
      posted.stale = true;
    } else if (g_strcmp0(name, "bw-ipc") == 0) {
      GVariant* params = webkit_user_message_get_parameters(message);
      if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sssxx)"))) return TRUE;
      const char* text = nullptr;
      const char* origin = nullptr;
      const char* token = nullptr;
      gint64 callback = -1, error = -1;
      g_variant_get(params, "(&s&s&sxx)", &text, &origin, &token, &callback, &error);
      posted.text = text;
      posted.document = {token, origin};
      // The extension sends -1 for an id the page did not give as a u32.
      if (callback >= 0 && error >= 0) {
        posted.callback = static_cast<std::uint32_t>(callback);
        posted.error = static_cast<std::uint32_t>(error);
      }
    } else {
      return FALSE;
    }
    if (self->options_.on_message) self->options_.on_message(std::move(posted));
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, GtkWebViewImpl* self) {
    if (event == WEBKIT_LOAD_COMMITTED) {
      if (self->replacement_pending_) {
        self->replacement_pending_ = false;
      } else {
        self->stand_in_url_.reset();
        if (self->crash_) self->crash_->page_committed();
        if (self->options_.on_page_committed) {
          const char* uri = webkit_web_view_get_uri(view);
          self->options_.on_page_committed(uri ? uri : "");
        }
      }
    }
    if (event == WEBKIT_LOAD_FINISHED && self->options_.on_load_finished) {
      const char* uri = webkit_web_view_get_uri(view);
      self->options_.on_load_finished(uri ? uri : "");
    }
  }

  // Shows `page` at the failed address in place of WebKit's own error page.
  bool replace_failed_page(const LoadFailure& failure) {
    if (!options_.on_load_failed) return false;
    std::optional<std::string> page = options_.on_load_failed(failure);
    if (!page) return false;
    show_stand_in(*page, failure.url);
    return true;
  }

  // A stand-in page (offline, crashed) reloads the address it stands for.
  void reload(ReloadKind kind) {
    if (stand_in_url_) {
      webkit_web_view_load_uri(view_, stand_in_url_->c_str());
    } else if (kind == ReloadKind::BypassingCache) {
      webkit_web_view_reload_bypass_cache(view_);
    } else {
      webkit_web_view_reload(view_);
    }
  }

  // Shows `html` in place of the page at `url`; reloading loads `url` again.
  void show_stand_in(const std::string& html, const std::string& url) {
    replacement_pending_ = true;
    stand_in_url_ = url;
    webkit_web_view_load_alternate_html(view_, html.c_str(), url.c_str(), url.c_str());
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 GtkWebViewImpl* self) {
    // The web view would show its error page at the failed address, and a
    // document at one of the shell's own addresses counts as the shell's own
    // page (a server's redirect there fails so): nothing is shown instead, and
    // the window keeps the page it had.
    if (self->is_own_address(uri)) return TRUE;
    LoadFailure failure{uri ? uri : "", failure_kind(error), error && error->message ? error->message : ""};
    return self->replace_failed_page(failure) ? TRUE : FALSE;
  }

  // Certificate errors are reported, never allowed: nothing here makes an
  // exception for the host.
  static gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                GtkWebViewImpl* self) {
    LoadFailure failure{uri ? uri : "", LoadFailureKind::Tls, certificate_problem(errors)};
    return self->replace_failed_page(failure) ? TRUE : FALSE;
  }

  static LoadFailureKind failure_kind(const GError* error) {
    if (!error) return LoadFailureKind::Other;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
      return LoadFailureKind::Cancelled;
    }
    if (error->domain == WEBKIT_POLICY_ERROR) return LoadFailureKind::Interrupted;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::NameNotResolved;
    if (error->domain == G_TLS_ERROR) return LoadFailureKind::Tls;
    if (error->domain == G_IO_ERROR) {
      switch (error->code) {
        case G_IO_ERROR_CANCELLED: return LoadFailureKind::Cancelled;
        case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailureKind::ConnectionRefused;
        case G_IO_ERROR_CONNECTION_CLOSED: return LoadFailureKind::ConnectionReset;
        case G_IO_ERROR_TIMED_OUT: return LoadFailureKind::TimedOut;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE: return LoadFailureKind::Unreachable;
        default: break;
      }
    }
    return LoadFailureKind::Other;
  }

  static std::string certificate_problem(GTlsCertificateFlags errors) {
    struct Flag {
      GTlsCertificateFlags flag;
      const char* text;
    };
    static constexpr Flag kFlags[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "its certificate is not signed by a trusted authority"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "its certificate is for another address"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "its certificate is not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "its certificate has expired"},
        {G_TLS_CERTIFICATE_REVOKED, "its certificate has been revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "its certificate uses an insecure algorithm"},
    };
    std::string out;
    for (const Flag& f : kFlags) {
      if (!(errors & f.flag)) continue;
      out += out.empty() ? "" : "; ";
      out += f.text;
    }
    return out.empty() ? "its certificate could not be verified" : out;
  }

  static void on_close(WebKitWebView*, GtkWebViewImpl* self) {
    if (self->options_.on_close) self->options_.on_close();
  }

  // A page's request for a new window: refused, nothing opens.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, GtkWebViewImpl*) {
    return nullptr;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, GtkWebViewImpl* self) {
    if (self->follows_link_scheme(decision, type)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_file_drop_navigation(decision)) {
      // The shell takes file drops over the web view and reports them as window
      // events; the web view opening the dropped file would replace the page.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->is_foreign_own_page_load(decision)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // Whether `uri` is on one of the schemes this web view serves itself: the
  // shell's own pages and its bridge.
  bool is_own_address(const char* uri) const {
    gchar* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
    bool own = scheme && std::ranges::any_of(options_.schemes, [scheme](const SchemeRegistration& s) {
      return g_ascii_strcasecmp(scheme, s.scheme.c_str()) == 0;
    });
    g_free(scheme);
    return own;
  }

  // A navigation of the window or of any frame in it to one of the shell's own
  // addresses that neither the shell nor one of its own pages asked for: a
  // remote page must never get the shell's pages loaded anywhere, since a
  // document at such an address counts as the shell's own. The web view asks
  // for every frame's navigation here but names neither the frame nor who
  // started it. What it does tell: when the program loads an address (the web
  // view's load, reload and history calls, a web driver's navigation) the web
  // view's address is already the requested one while it asks; for a page's
  // own navigation it is still the address of the document in the window.
  // So a request to an own address goes ahead when it is the load the program
  // asked for, or when the window shows one of the shell's own pages.
  bool is_foreign_own_page_load(WebKitPolicyDecision* decision) const {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!is_own_address(uri)) return false;
    const char* shown = webkit_web_view_get_uri(view_);
    return !(shown && (g_strcmp0(shown, uri) == 0 || is_own_address(shown)));
  }

  // A navigation to the link scheme, in this window or a new one: handed to the
  // shell once the decision is made.
  bool follows_link_scheme(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (options_.link_scheme.empty() || !options_.on_link_scheme ||
        (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
      return false;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    gchar* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
    bool ours = scheme && g_ascii_strcasecmp(scheme, options_.link_scheme.c_str()) == 0;
    g_free(scheme);
    if (ours) gtk_post([handler = options_.on_link_scheme, url = std::string(uri)] { handler(url); });
    return ours;
  }

  // A file dropped on a page that does not handle drops makes WebKit load it as
  // a main-frame navigation that no link, script or user typing started.
  static bool is_file_drop_navigation(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri && g_str_has_prefix(uri, "file:") &&
           webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
  }

  WebKitWebView* view_;
  GtkWindowImpl& window_;  // holds this web view, so outlives it
  WebviewOptions options_;
  std::vector<Waiting> waiting_;
  // The next commit is the page that `on_load_failed` gave.
  bool replacement_pending_ = false;
  // The address that the stand-in page shown now stands for.
  std::optional<std::string> stand_in_url_;
  std::unique_ptr<FindBar> find_;
  std::unique_ptr<BrowserKeys> keys_;
  std::unique_ptr<CrashWatch> crash_;
  std::unique_ptr<PermissionPrompts> prompts_;
};

void flush_script_batches() {
  for (GtkWebViewImpl* view : std::exchange(g_batching, {})) view->flush();
}

// ---- Screen ----------------------------------------------------------------------

class GtkScreenImpl final : public Screen {
 public:
  Result<std::vector<Monitor>> monitors() const override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("no display");
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    std::vector<Monitor> out;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      if (!m) continue;
      out.push_back(describe(m, m == primary));
    }
    return out;
  }

  Result<CursorPosition> cursor_position() const override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("no pointer");
    double x = 0, y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
    double s = m ? gdk_monitor_get_scale_factor(m) : 1.0;
    return CursorPosition{x * s, y * s};
  }

 private:
  // GDK gives monitors in logical pixels. On X11 the model is the output's name
  // ("HDMI-1"), which is what names a monitor to a user there.
  static Monitor describe(GdkMonitor* m, bool primary) {
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &work);
    int s = gdk_monitor_get_scale_factor(m);
    Monitor out;
    if (const char* model = gdk_monitor_get_model(m); model && *model) out.name = model;
    out.position = {geometry.x * s, geometry.y * s};
    out.size = {static_cast<std::uint32_t>(geometry.width * s), static_cast<std::uint32_t>(geometry.height * s)};
    out.work_position = {work.x * s, work.y * s};
    out.work_size = {static_cast<std::uint32_t>(work.width * s), static_cast<std::uint32_t>(work.height * s)};
    out.scale_factor = s;
    out.primary = primary;
    return out;
  }
};

// ---- Backend ---------------------------------------------------------------------

class GtkBackend final : public Backend {
 public:
  // The toolkit has been initialised.
  explicit GtkBackend(std::string web_process) : web_process_(std::move(web_process)) {
    keep_freed_memory();
    mark_ui_thread();
    install_ui_poster(&gtk_post, &gtk_queue_empty);
    follow_desktop_style();
  }

  Result<std::unique_ptr<Window>> create_window(const WindowOptions& options,
                                                WindowCallbacks callbacks) override {
    auto w = std::make_unique<GtkWindowImpl>(options, std::move(callbacks));
    return std::unique_ptr<Window>(std::move(w));
  }

  Result<std::unique_ptr<WebView>> create_webview(Window& window, WebviewOptions o) override {
    auto& w = static_cast<GtkWindowImpl&>(window);
    // The library is linked in, but its helper processes are separate files of
    // the runtime package; without them no page can ever load.
    std::error_code exists_ec;
    if (!std::filesystem::exists(web_process_, exists_ec)) {
      show_error_dialog(
          w.gtk(), "Error",
          "Could not find the WebKitGTK web view runtime. Make sure the package "
          "<b>libwebkit2gtk-4.1-0</b> is installed, or "
          "<a href=\"https://webkitgtk.org/\">download WebKitGTK</a>.\n\n"
          "It may be installed in a location that this account cannot reach.");
      return fail("the WebKitGTK web process is missing: " + web_process_);
    }
    // The profile and the cache hold the user's cookies and pages: theirs alone,
    // also when an earlier version made them with the umask's mode. What WebKit
    // creates inside gets the umask's mode, but no one else can reach it.
    if (auto made = make_private_folder(o.data_dir); !made) {
      return fail("failed to create the web view data folder " + o.data_dir + ": " + made.error().message);
    }
    if (auto made = make_private_folder(o.cache_dir); !made) {
      log::warning("Could not make the web view cache folder " + o.cache_dir + ": " + made.error().message);
    }

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", o.data_dir.c_str(), "base-cache-directory", o.cache_dir.c_str(),
        nullptr);
    WebKitWebContext* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    // The web processes run confined (bubblewrap's namespaces, a seccomp filter
    // and a filtered session bus), as every browser tab does: a page that
    // breaks the engine still cannot reach the user's files. This must be set
    // before the context starts its first process, which `prefetch_dns` does.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    std::string cookies = (std::filesystem::path(o.data_dir) / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // Asking for the lookup also starts the network process at once, instead of
    // when the first page first needs the network.
    for (const std::string& host : o.prefetch_hosts) webkit_web_context_prefetch_dns(context, host.c_str());
    watch_downloads(context, {o.notice_app_name, o.notice_app_id});
    std::string ext_dir = web_extension_dir().string();
    webkit_web_context_set_web_extensions_directory(context, ext_dir.c_str());

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const SchemeRegistration& s : o.schemes) {
      webkit_web_context_register_uri_scheme(context, s.scheme.c_str(), &on_scheme_request,
                                             g_strdup(s.scheme.c_str()), &g_free);
      webkit_security_manager_register_uri_scheme_as_secure(security, s.scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.scheme.c_str());
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const UserScript& s : o.scripts) {
      WebKitUserScript* script = webkit_user_script_new(
          s.source.c_str(),
          s.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "media-playback-requires-user-gesture", FALSE,
        "javascript-can-open-windows-automatically", FALSE, "enable-javascript", TRUE, nullptr);
    enable_web_platform(settings, o.mock_capture_devices);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", o.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    // The web view keeps its context alive from here on.
    g_object_unref(context);
    if (!view) return fail("the web view could not be created");
    if (o.automation) allow_automation(context, view, o.automation_name, o.automation_version);
    check_spelling_after_first_load(view, o.schemes);
    auto impl = std::make_unique<GtkWebViewImpl>(view, w, std::move(o));
    gtk_box_pack_end(w.content(), GTK_WIDGET(view), TRUE, TRUE, 0);
    impl->add_browser_parts();
    watch_file_drags(GTK_WIDGET(view), w.event_callback());
    leave_out_dead_menu_items(view);
    return std::unique_ptr<WebView>(std::move(impl));
  }

  int run(std::function<void()> ready) override {
    ready_ = std::move(ready);
    watch_termination_signals(std::move(termination_));
    g_idle_add_full(G_PRIORITY_HIGH, &GtkBackend::on_first_turn, this, nullptr);
    gtk_main();
    return status_;
  }

  void quit(int status) override {
    status_ = status;
    gtk_main_quit();
  }

  void show_error_dialog(const std::string& title, const std::string& text) override {
    show_error_dialog(nullptr, title, text);
  }

  Screen& screen() override { return screen_; }

  void on_termination(std::function<void(int)> end) override { termination_ = std::move(end); }

  void on_display_lost(std::function<void()> last_words) override {
    watch_sandbox_failure(last_words, kFatalEndStatus);
    watch_display_loss(std::move(last_words), kFatalEndStatus);
  }

 private:
  // Calls and channels move whole megabytes through this process. By default
  // glibc maps each block above 128 KiB afresh and hands freed memory at the
  // top of the heap back to the system, so every large call faulted its pages
  // in again, which cost more than copying them (the UI thread spent twice the
  // bare handler's time on a 1 MiB echo). Freed memory is kept for reuse instead, up to
  // the 32 MiB blocks and 64 MiB of spare heap that glibc's own sliding limits
  // reach at most.
  static void keep_freed_memory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  }

  // A lost display is fatal, as any failure the program cannot recover from, and
  // so is a web page sandbox that cannot start.
  static constexpr int kFatalEndStatus = 101;

  static void show_error_dialog(GtkWindow* parent, const std::string& title, const std::string& text) {
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_message_dialog_format_secondary_markup(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  // Loading the dictionaries takes this thread about 50 ms, a twentieth of the
  // whole start-up (`spelling_starts_after` says when it no longer holds up
  // the application's first page).
  static void check_spelling_after_first_load(WebKitWebView* view, const std::vector<SchemeRegistration>& own) {
    struct Wait {
      gulong handler = 0;
      int own_pages = 0;
      std::vector<std::string> own_schemes;
    };
    auto* wait = new Wait;
    for (const SchemeRegistration& s : own) wait->own_schemes.push_back(s.scheme);
    wait->handler = g_signal_connect_data(
        view, "load-changed",
        G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, Wait* w) {
          if (event != WEBKIT_LOAD_FINISHED) return;
          const char* uri = webkit_web_view_get_uri(v);
          if (!spelling_starts_after(uri ? uri : "", w->own_schemes, w->own_pages)) {
            ++w->own_pages;
            return;
          }
          g_signal_handler_disconnect(v, w->handler);  // frees `w`
          check_spelling(webkit_web_view_get_context(v));
        }),
        wait, [](gpointer w, GClosure*) { delete static_cast<Wait*>(w); }, GConnectFlags(0));
  }

  // Spelling in editable fields, in the languages of the user's locale that a
  // dictionary is installed for (WebKit passes over the others).
  static void check_spelling(WebKitWebContext* context) {
    std::vector<std::string_view> names;
    for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
    std::vector<std::string> languages = spelling_languages(names);
    std::vector<const gchar*> list;
    for (const std::string& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    webkit_web_context_set_spell_checking_languages(context, list.data());
  }

  // A web driver's session names the application it drives and asks for a web
  // view once it starts: it gets this one.
  static void allow_automation(WebKitWebContext* context, WebKitWebView* view, const std::string& name,
                               std::array<unsigned, 3> version) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    struct Identity {
      WebKitWebView* view;
      std::string name;
      std::array<unsigned, 3> version;
    };
    g_signal_connect_data(
        context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, Identity* id) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, id->name.c_str());
          webkit_application_info_set_version(info, id->version[0], id->version[1], id->version[2]);
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, WebKitWebView* v) { return v; }),
                           id->view);
        }),
        new Identity{view, name, version},
        +[](gpointer p, GClosure*) { delete static_cast<Identity*>(p); }, GConnectFlags(0));
  }

  static gboolean on_first_turn(gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (self->ready_) self->ready_();
    return G_SOURCE_REMOVE;
  }

  std::string web_process_;
  std::function<void()> ready_;
  std::function<void(int)> termination_;
  int status_ = 0;
  GtkScreenImpl screen_;
};

std::string display_failure() {
  const char* x11 = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  bool x11_set = x11 && *x11;
  bool wayland_set = wayland && *wayland;
  if (!x11_set && !wayland_set) return "cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  std::string names;
  if (wayland_set) names = std::string("WAYLAND_DISPLAY=") + wayland;
  if (x11_set) names += (names.empty() ? "" : ", ") + std::string("DISPLAY=") + x11;
  return "cannot open the display (" + names + ")";
}

}  // namespace

Result<std::unique_ptr<Backend>> make_backend(const BackendOptions& options) {
  // The desktop matches windows to the desktop entry by this name.
  if (!options.app_id.empty()) {
    g_set_prgname(options.app_id.c_str());
    gdk_set_program_class(options.app_id.c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) return fail(display_failure());
  if (!options.app_name.empty()) name_application(options.app_name);
  std::string web_process = options.web_process.empty() ? BW_WEBKIT_WEB_PROCESS : options.web_process;
  return std::unique_ptr<Backend>(std::make_unique<GtkBackend>(std::move(web_process)));
}

}  // namespace bw::platform
