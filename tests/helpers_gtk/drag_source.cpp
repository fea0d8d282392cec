// A small window that offers URIs as a drag source, for the drag and drop test.
//
//   drag_source TITLE X Y URI...
//
// Opens a 200 by 200 window titled TITLE at X, Y; dragging from anywhere in it
// offers the URIs as "text/uri-list" (and their lines as plain text). Reports
// on standard output, one line each: "ready" once shown, "begin" when a drag
// starts, "accepted" whenever the target under the pointer accepts it,
// "refused" when it stops accepting, and "end" when the drag is over.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void on_action_changed(GdkDragContext*, GdkDragAction action, gpointer) {
  say(action ? "accepted" : "refused");
}

void on_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  g_signal_connect(context, "action-changed", G_CALLBACK(&on_action_changed), nullptr);
  say("begin");
}

void on_end(GtkWidget*, GdkDragContext*, gpointer) { say("end"); }

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == 0) {
    std::vector<gchar*> uris;
    for (auto& u : g_uris) uris.push_back(u.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
  } else {
    std::string text;
    for (auto& u : g_uris) text += u + "\n";
    gtk_selection_data_set_text(data, text.c_str(), static_cast<gint>(text.size()));
  }
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  say("ready");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: drag_source TITLE X Y URI...\n");
    return 2;
  }
  for (int i = 4; i < argc; ++i) g_uris.emplace_back(argv[i]);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(&on_mapped), nullptr);

  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, 0},
      {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 1},
  };
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, G_N_ELEMENTS(targets),
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(area, "drag-begin", G_CALLBACK(&on_begin), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(&on_end), nullptr);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(&on_data_get), nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
