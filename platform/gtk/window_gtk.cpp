#include "platform/gtk/window_gtk.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/menu_gtk.hpp"
#include "platform/gtk/restart_bar_gtk.hpp"

namespace bw::platform {
namespace {

// Whether fitting the window into the work area also gives it its normal size,
// or only moves and shrinks a window that sticks out.
enum class FitWhen { Restoring, SticksOut };

class GtkWindowImpl final : public WindowGtk {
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
    set_icons(o);
    if (o.background) paint_background(*o.background);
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

  GtkWindow* gtk() override { return window_; }
  const std::function<void(const WindowEvent&)>& event_callback() const override { return cb_.event; }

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
      fit_to_work_area(FitWhen::Restoring);
      fit_until_ = g_get_monotonic_time() + kFitWindow;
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

  GtkBox* content() override { return content_; }

  void report_size() override {
    PhysicalSize size = inner_size();
    if (static_cast<int>(size.width) == last_w_ && static_cast<int>(size.height) == last_h_) return;
    last_w_ = static_cast<int>(size.width);
    last_h_ = static_cast<int>(size.height);
    emit(WindowEventKind::Resized, Json{{"width", size.width}, {"height", size.height}});
  }

  int menu_bar_height() const override {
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

  void offer_restart(RestartOffer offer) override {
    if (destroyed_ || restart_bar_) return;
    restart_bar_ = std::make_unique<RestartBar>(content_, std::move(offer));
  }

  void request_attention(bool on) override {
    if (!destroyed_) gtk_window_set_urgency_hint(window_, on && !gtk_window_is_active(window_));
  }

 private:
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
  PhysicalSize physical_size(int w, int h) const {
    int s = scale();
    return {static_cast<std::uint32_t>(std::max(w, 0) * s), static_cast<std::uint32_t>(std::max(h, 0) * s)};
  }
  PhysicalPosition physical_position(int x, int y) const { return {x * scale(), y * scale()}; }

  // The compiled-in 16x16 icon and every size of the icon theme's icon of the
  // name: the window manager hands the list on (_NET_WM_ICON), and a task
  // switcher or a dock picks the size it draws.
  void set_icons(const WindowOptions& o) {
    GList* icons = nullptr;
    if (o.icon_rgba.size() == 16 * 16 * 4) {
      icon_.assign(o.icon_rgba.begin(), o.icon_rgba.end());
      icons = g_list_append(icons, gdk_pixbuf_new_from_data(icon_.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16,
                                                            16 * 4, nullptr, nullptr));
    }
    GtkIconTheme* theme = o.icon_name.empty() ? nullptr : gtk_icon_theme_get_default();
    gint* sizes = theme ? gtk_icon_theme_get_icon_sizes(theme, o.icon_name.c_str()) : nullptr;
    for (gint* size = sizes; size && *size != 0; ++size) {
      // -1 is a scalable icon: it is drawn at the largest size a dock asks for.
      const int pixels = *size > 0 ? *size : 256;
      if (pixels == 16 && !icon_.empty()) continue;
      GdkPixbuf* pixbuf = gtk_icon_theme_load_icon(theme, o.icon_name.c_str(), pixels,
                                                   GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
      if (pixbuf) icons = g_list_append(icons, pixbuf);
    }
    g_free(sizes);
    if (icons) gtk_window_set_icon_list(window_, icons);
    g_list_free_full(icons, g_object_unref);
  }

  // The window and the box above the web view are painted in the colour before
  // any page has painted, so no toolkit grey shows first.
  void paint_background(const std::array<std::uint8_t, 4>& rgba) {
    // The alpha is written with a point whatever the locale's decimal mark.
    char alpha[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(alpha, sizeof alpha, "%.3f", rgba[3] / 255.0);
    gchar* css = g_strdup_printf("* { background-color: rgba(%u, %u, %u, %s); background-image: none; }",
                                 rgba[0], rgba[1], rgba[2], alpha);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    g_free(css);
    for (GtkWidget* w : {GTK_WIDGET(window_), GTK_WIDGET(content_)}) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(provider),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(provider);
  }

  // Out of full screen the window takes its normal size again (what it had
  // before, or the configured size when it started in full screen), made
  // smaller where the monitor's work area (the part panels leave) is, and
  // moved so that the whole of it lies there. The window manager's frame is
  // known only once it has framed the window again: the configures of the
  // next moments check the frame and fit again while it sticks out.
  void fit_to_work_area(FitWhen when) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (!monitor) return;
    GdkRectangle area, frame;
    gdk_monitor_get_workarea(monitor, &area);
    gdk_window_get_frame_extents(gdk, &frame);
    if (when == FitWhen::SticksOut && frame.x >= area.x && frame.y >= area.y &&
        frame.x + frame.width <= area.x + area.width && frame.y + frame.height <= area.y + area.height) {
      return;
    }
    int now_w = 0, now_h = 0;
    gtk_window_get_size(window_, &now_w, &now_h);
    const int extra_w = std::max(frame.width - now_w, 0), extra_h = std::max(frame.height - now_h, 0);
    const int w = std::max(std::min(normal_w_, area.width - extra_w), 1);
    const int h = std::max(std::min(normal_h_, area.height - extra_h), 1);
    const int x = std::clamp(frame.x, area.x, std::max(area.x, area.x + area.width - w - extra_w));
    const int y = std::clamp(frame.y, area.y, std::max(area.y, area.y + area.height - h - extra_h));
    if (w != now_w || h != now_h) gtk_window_resize(window_, w, h);
    if (x != frame.x || y != frame.y) gtk_window_move(window_, x, y);
  }

  void enter_fullscreen() {
    // The size to come back to: the one the window has when shown out of full
    // screen, else the configured one.
    if (gtk_widget_get_mapped(GTK_WIDGET(window_)) && !fullscreen_ && !gtk_window_is_maximized(window_)) {
      gtk_window_get_size(window_, &normal_w_, &normal_h_);
    } else {
      gtk_window_get_default_size(window_, &normal_w_, &normal_h_);
    }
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
    if (g_get_monotonic_time() < self->fit_until_ && !self->fullscreen_ &&
        !gtk_window_is_maximized(self->window_)) {
      self->fit_to_work_area(FitWhen::SticksOut);
    }
    self->report_size();
    if (e->x != self->last_x_ || e->y != self->last_y_) {
      self->last_x_ = e->x;
      self->last_y_ = e->y;
      self->emit(WindowEventKind::Moved, Json{{"x", e->x * s}, {"y", e->y * s}});
    }
    return FALSE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, GtkWindowImpl* self) {
    // The user has come: whatever asked for attention got it.
    gtk_window_set_urgency_hint(self->window_, FALSE);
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
      const bool was = self->fullscreen_;
      self->fullscreen_ = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      // Left full screen, by the shell or by the window manager's key.
      if (was && !self->fullscreen_ && !(e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
        self->fit_to_work_area(FitWhen::Restoring);
        self->fit_until_ = g_get_monotonic_time() + kFitWindow;
      }
    }
    return FALSE;
  }

  std::string label_;
  WindowCallbacks cb_;
  GtkWindow* window_ = nullptr;
  GtkBox* content_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkWidget* popup_ = nullptr;
  std::unique_ptr<RestartBar> restart_bar_;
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
  // For a while after leaving full screen each configure checks the window's
  // place (microseconds of the monotonic clock).
  static constexpr gint64 kFitWindow = 2 * G_USEC_PER_SEC;
  gint64 fit_until_ = 0;
  int last_w_ = -1, last_h_ = -1, last_x_ = INT32_MIN, last_y_ = INT32_MIN;
  std::string last_theme_;
  gulong theme_handler_ = 0, theme_name_handler_ = 0;
};

}  // namespace

std::unique_ptr<WindowGtk> make_window(const WindowOptions& options, WindowCallbacks callbacks) {
  return std::make_unique<GtkWindowImpl>(options, std::move(callbacks));
}

}  // namespace bw::platform
