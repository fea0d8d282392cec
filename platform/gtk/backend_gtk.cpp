// The GTK 3 + WebKitGTK backend: the toolkit's start, the UI loop's run, and
// the windows, web views and screen it makes (each in a file of its own).
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <utility>

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "platform/gtk/accessible_name_gtk.hpp"
#include "platform/gtk/desktop_style_gtk.hpp"
#include "platform/gtk/ending_gtk.hpp"
#include "platform/gtk/sandbox_gtk.hpp"
#include "platform/gtk/screen_gtk.hpp"
#include "platform/gtk/ui_loop_gtk.hpp"
#include "platform/gtk/web_context_gtk.hpp"
#include "platform/gtk/webview_gtk.hpp"
#include "platform/gtk/window_gtk.hpp"
#include "platform/private_folders.hpp"
#include "platform/ui.hpp"
#include "platform/window.hpp"

namespace bw::platform {
namespace {

// Text for a GTK label's markup.
std::string markup(const char* text) {
  gchar* escaped = g_markup_escape_text(text, -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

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
    return std::unique_ptr<Window>(make_window(options, std::move(callbacks)));
  }

  Result<std::unique_ptr<WebView>> create_webview(Window& window, WebviewOptions o) override {
    auto& w = static_cast<WindowGtk&>(window);
    // The library is linked in, but its helper processes are separate files of
    // the runtime package; without them no page can ever load.
    std::error_code exists_ec;
    if (!std::filesystem::exists(web_process_, exists_ec)) {
      // The translated sentences are text; the package's name and the link
      // are the markup put into them.
      std::string link = "<a href=\"https://webkitgtk.org/\">" + markup(tr("download WebKitGTK")) + "</a>";
      // Translators: {0} is the package's name, {1} the link "download WebKitGTK".
      const char* sentence = N_("Could not find the WebKitGTK web view runtime. Make sure the package {0} is "
                                "installed, or {1}.");
      show_error_dialog(w.gtk(), tr("Error"),
                        fill_in(markup(tr(sentence)).c_str(), markup(sentence).c_str(), "<b>libwebkit2gtk-4.1-0</b>",
                                link) +
                            "\n\n" + markup(tr("It may be installed in a location that this account cannot reach.")));
      return fail(trf("the WebKitGTK web process is missing: {}", web_process_));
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

    WebKitWebContext* context = make_web_context(o);
    WebKitUserContentManager* content = make_content_manager(o.scripts);
    WebKitSettings* settings = make_settings(o);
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
    return attach_webview(view, w, std::move(o));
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

  static gboolean on_first_turn(gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (self->ready_) self->ready_();
    return G_SOURCE_REMOVE;
  }

  std::string web_process_;
  std::function<void()> ready_;
  std::function<void(int)> termination_;
  int status_ = 0;
  GtkScreen screen_;
};

std::string display_failure() {
  const char* x11 = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  bool x11_set = x11 && *x11;
  bool wayland_set = wayland && *wayland;
  if (!x11_set && !wayland_set) return tr("cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  std::string names;
  if (wayland_set) names = std::string("WAYLAND_DISPLAY=") + wayland;
  if (x11_set) names += (names.empty() ? "" : ", ") + std::string("DISPLAY=") + x11;
  return trf("cannot open the display ({})", names);
}

}  // namespace

Result<std::unique_ptr<Backend>> make_backend(const BackendOptions& options) {
  // The desktop matches windows to the desktop entry by this name.
  if (!options.app_id.empty()) {
    g_set_prgname(options.app_id.c_str());
    gdk_set_program_class(options.app_id.c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) return fail(display_failure());
  // GTK takes its direction from its own catalogue; where the shell's texts
  // are in a language written right to left, its widgets are laid out so too
  // (a language GTK knows and the shell does not keeps GTK's choice).
  if (right_to_left()) gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
  if (!options.app_name.empty()) name_application(options.app_name);
  std::string web_process = options.web_process.empty() ? BW_WEBKIT_WEB_PROCESS : options.web_process;
  return std::unique_ptr<Backend>(std::make_unique<GtkBackend>(std::move(web_process)));
}

}  // namespace bw::platform
