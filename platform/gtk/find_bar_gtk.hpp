#pragma once
// The find bar: a text field above the web view whose text is found in the
// page, with the number of matches and buttons for the next and previous one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace bw::platform {

// UI thread only; lives as long as the web view it searches.
class FindBar {
 public:
  FindBar(WebKitWebView* view, GtkBox* bars);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar with its text selected and the keyboard in it.
  void open();
  // Go to the next or previous match; with the bar closed, opens it.
  void next();
  void previous();
  // Hides the bar, clears the highlighting and gives the keys back to the page.
  void close();

 private:
  void search();
  void show_status();
  static void on_changed(GtkSearchEntry*, FindBar* self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, FindBar* self);
  static void on_counted(WebKitFindController*, guint matches, FindBar* self);
  static void on_failed(WebKitFindController*, FindBar* self);

  WebKitWebView* view_;
  WebKitFindController* find_;
  GtkWidget* bar_;
  GtkWidget* entry_;
  GtkWidget* status_;
  GtkWidget* buttons_[3];  // previous, next, close
  bool bar_destroyed_ = false;
  unsigned matches_ = 0;
  unsigned current_ = 0;
};

}  // namespace bw::platform
