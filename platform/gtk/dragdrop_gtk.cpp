// File drags over the web view. GTK only tells a drop target where a drag is;
// what it carries must be asked for with a selection request, which answers
// later. So a drag is reported as entered only once its URI list has arrived,
// and motions before that are not reported.
#include "platform/gtk/dragdrop_gtk.hpp"

#include <string>
#include <utility>
#include <vector>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"

namespace bw::platform {
namespace {


constexpr const char* kUriListTarget = "text/uri-list";

bool offers_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string(kUriListTarget);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

bool is_local_host(const char* host) {
  return !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0 ||
         g_strcmp0(host, g_get_host_name()) == 0;
}

// The local files named by a "text/uri-list" (comment lines and CRLF endings
// allowed). URIs of other schemes, and file URIs of other hosts, are skipped.
// Paths that are not UTF-8 are reported with replacement characters, since
// pages receive them as JSON text.
std::vector<std::string> local_file_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  const guchar* bytes = gtk_selection_data_get_data(data);
  gint length = gtk_selection_data_get_length(data);
  if (!bytes || length <= 0) return paths;
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    if (path && is_local_host(host)) paths.push_back(base::utf8_lossy(path));
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  return paths;
}

// The state of the one drag that can be over the view at a time.
class FileDragWatch {
 public:
  FileDragWatch(GtkWidget* view, std::function<void(const WindowEvent&)> report)
      : view_(view), report_(std::move(report)) {
    // The URI list is requested through a widget of our own, so that the view,
    // which asks for the drag's data itself, never sees an answer it did not
    // ask for.
    receiver_ = gtk_invisible_new();
    g_object_ref_sink(receiver_);
    g_signal_connect(receiver_, "drag-data-received", G_CALLBACK(&FileDragWatch::on_data), this);
    // Connected before the view's class handlers, and returning FALSE, so the
    // view handles every drag signal as it would without us.
    g_signal_connect(view_, "drag-motion", G_CALLBACK(&FileDragWatch::on_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(&FileDragWatch::on_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&FileDragWatch::on_drop), this);
    // A destroyed view gets no more drag signals; nothing may be reported for it later.
    g_signal_connect(view_, "destroy", G_CALLBACK(+[](GtkWidget*, FileDragWatch* self) {
                       self->forget_drag();
                     }), this);
  }

  ~FileDragWatch() {
    forget_drag();
    g_signal_handlers_disconnect_by_data(receiver_, this);
    gtk_widget_destroy(receiver_);
    g_object_unref(receiver_);
  }

  FileDragWatch(const FileDragWatch&) = delete;
  FileDragWatch& operator=(const FileDragWatch&) = delete;

 private:
  enum class Files { Unknown, Requested, None, Known };

  Json position_at(int x, int y) const {
    double scale = gtk_widget_get_scale_factor(view_);
    return Json{{"x", x * scale}, {"y", y * scale}};
  }

  void report(WindowEventKind kind, Json payload) {
    if (report_) report_(WindowEvent{kind, std::move(payload)});
  }

  void begin_drag(GdkDragContext* context, guint time) {
    forget_drag();
    context_ = GDK_DRAG_CONTEXT(g_object_ref(context));
    if (offers_uri_list(context)) {
      files_ = Files::Requested;
      gtk_drag_get_data(receiver_, context, gdk_atom_intern_static_string(kUriListTarget), time);
    } else {
      files_ = Files::None;
    }
  }

  void forget_drag() {
    cancel_pending_leave();
    if (context_) g_object_unref(context_);
    context_ = nullptr;
    files_ = Files::Unknown;
    paths_.clear();
    entered_ = false;
    drop_waiting_ = false;
  }

  void cancel_pending_leave() {
    if (leave_source_) g_source_remove(leave_source_);
    leave_source_ = 0;
  }

  void settle_leave() {
    leave_source_ = 0;
    if (entered_) report(WindowEventKind::DragLeft, nullptr);
    forget_drag();
  }

  void report_drop() {
    Json paths = paths_;
    report(WindowEventKind::DragDropped, Json{{"paths", std::move(paths)}, {"position", drop_position_}});
    forget_drag();
  }

  static gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                            FileDragWatch* self) {
    // A leave that was waiting to see whether a drop follows happened after all.
    if (self->leave_source_) self->settle_leave();
    if (context != self->context_) self->begin_drag(context, time);
    self->position_ = self->position_at(x, y);
    if (self->entered_) self->report(WindowEventKind::DragOver, Json{{"position", self->position_}});
    return FALSE;
  }

  // GTK sends a leave right before every drop, so a leave is reported only
  // once the loop is idle again and no drop has come in the meantime.
  static void on_leave(GtkWidget*, GdkDragContext* context, guint, FileDragWatch* self) {
    if (context != self->context_ || self->leave_source_) return;
    self->leave_source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          static_cast<FileDragWatch*>(data)->settle_leave();
          return G_SOURCE_REMOVE;
        },
        self, nullptr);
  }

  static gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                          FileDragWatch* self) {
    self->cancel_pending_leave();
    if (context != self->context_) self->begin_drag(context, time);
    self->drop_position_ = self->position_at(x, y);
    switch (self->files_) {
      case Files::Known: self->report_drop(); break;
      case Files::Requested: self->drop_waiting_ = true; break;  // finished when the list arrives
      case Files::None:
      case Files::Unknown: self->forget_drag(); break;
    }
    return FALSE;
  }

  static void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                      guint, guint, FileDragWatch* self) {
    if (context != self->context_ || self->files_ != Files::Requested) return;  // an older drag's
    self->paths_ = local_file_paths(data);
    if (self->paths_.empty()) {
      self->files_ = Files::None;
      if (self->drop_waiting_) self->forget_drag();
      return;
    }
    self->files_ = Files::Known;
    self->entered_ = true;
    Json paths = self->paths_;
    self->report(WindowEventKind::DragEntered,
                 Json{{"paths", std::move(paths)}, {"position", self->position_}});
    if (self->drop_waiting_) self->report_drop();
  }

  GtkWidget* view_;
  std::function<void(const WindowEvent&)> report_;
  GtkWidget* receiver_ = nullptr;
  GdkDragContext* context_ = nullptr;  // the drag being watched, or null
  Files files_ = Files::Unknown;
  std::vector<std::string> paths_;
  bool entered_ = false;       // drag-enter was reported for this drag
  bool drop_waiting_ = false;  // dropped before its URI list arrived
  Json position_ = Json{{"x", 0.0}, {"y", 0.0}};
  Json drop_position_ = position_;
  guint leave_source_ = 0;
};

}  // namespace

void watch_file_drags(GtkWidget* view, std::function<void(const WindowEvent&)> report) {
  auto* watch = new FileDragWatch(view, std::move(report));
  g_object_set_data_full(G_OBJECT(view), "bw-file-drag-watch", watch,
                         [](gpointer p) { delete static_cast<FileDragWatch*>(p); });
}

}  // namespace bw::platform
