/* The start-up floor: the least a GTK 3 + WebKitGTK program does to show a web
 * page. One full-screen window, one web view, one load of the address given as
 * the only argument. It ends when its window is closed or it is killed. With
 * FLOOR_SANDBOX=1 its web process runs in WebKit's sandbox, as the shell's do. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: %s URL\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 770);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (g_strcmp0(g_getenv("FLOOR_SANDBOX"), "1") == 0) {
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  }
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_window_fullscreen(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
