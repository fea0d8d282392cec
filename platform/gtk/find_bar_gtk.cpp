/*
 * Searches the page's text from a small bar of widgets through WebKit's find controller. Typing
 * reaches search(), which starts both a search and a count; the result comes back later through
 * on_counted() or on_failed(), which set matches_ and current_ for show_status() to draw. Buttons
 * and keys end in the same next(), previous() and close(). The position in current_ is the bar's
 * own reckoning, stepped beside the controller and never read from it. The window may destroy the
 * widgets before this object goes, so the destructor has to know which handlers are still there to
 * remove.
 */
#include "platform/gtk/find_bar_gtk.hpp"

#include <glib.h>

#include "base/i18n.hpp"
#include "platform/browser_keys.hpp"

namespace bw::platform {
namespace {

// The search and the count must use the same options, or the number shown would not fit the
// matches stepped through. next() and previous() rely on the wrap-around when they start over at
// the other end.
constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// More matches than this are counted as this many.
constexpr guint kMaxCounted = 1000;

// The buttons refuse the focus so that a click leaves the keyboard in the entry, the only widget
// on_key() listens to.
GtkWidget* icon_button(const char* icon, const char* tip) {
  GtkWidget* b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(b, tip);
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(b, FALSE);
  return b;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view, GtkBox* bars)
    : view_(view), find_(webkit_web_view_get_find_controller(view)) {
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(bar_), 4);
  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), tr("Find in page"));
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
  status_ = gtk_label_new("");
  GtkWidget* previous = icon_button("go-up-symbolic", tr("Previous match (Shift+Enter)"));
  GtkWidget* next = icon_button("go-down-symbolic", tr("Next match (Enter)"));
  GtkWidget* close = icon_button("window-close-symbolic", tr("Close (Escape)"));
  gtk_box_pack_start(GTK_BOX(bar_), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), status_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar_), close, FALSE, FALSE, 0);
  buttons_[0] = previous;
  buttons_[1] = next;
  buttons_[2] = close;
  // The order matters: show_all makes the children visible, then the bar alone is hidden. The
  // no-show-all flag comes last, because it would make show_all skip the bar here just as it later
  // does when the whole window is shown.
  gtk_widget_show_all(bar_);
  gtk_widget_hide(bar_);
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_box_pack_end(bars, bar_, FALSE, FALSE, 0);
  g_object_ref(bar_);  // the window may go before this bar's owner
  // The reference above keeps bar_ a valid object, but not its children; the flag tells the
  // destructor that entry_ and buttons_ are gone.
  g_signal_connect_swapped(bar_, "destroy", G_CALLBACK(+[](FindBar* self) { self->bar_destroyed_ = true; }), this);

  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](FindBar* self) { self->previous(); }), this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* self) { self->next(); }), this);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
  g_signal_connect(entry_, "search-changed", G_CALLBACK(&FindBar::on_changed), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(&FindBar::on_key), this);
  g_signal_connect(find_, "counted-matches", G_CALLBACK(&FindBar::on_counted), this);
  g_signal_connect(find_, "failed-to-find-text", G_CALLBACK(&FindBar::on_failed), this);
}

FindBar::~FindBar() {
  // The controller is the view's and is held here without a reference, so the view must still
  // exist at this point.
  g_signal_handlers_disconnect_by_data(find_, this);
  // The window's end destroys the bar's children, and their handlers with them.
  if (!bar_destroyed_) {
    g_signal_handlers_disconnect_by_data(entry_, this);
    for (GtkWidget* b : buttons_) g_signal_handlers_disconnect_by_data(b, this);
    g_signal_handlers_disconnect_by_data(bar_, this);
  }
  g_object_unref(bar_);
}

void FindBar::open() {
  gtk_widget_show(bar_);
  gtk_widget_grab_focus(entry_);
  // From 0 to -1 is the whole text, so typing replaces the last search.
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::next() {
  if (!gtk_widget_get_visible(bar_)) return open();
  // Also true while a count is still on its way, and keeps the remainder below from dividing by
  // zero.
  if (matches_ == 0) return;
  webkit_find_controller_search_next(find_);
  // Counts from 1 and wraps: with 3 matches, 2 gives 2 % 3 + 1 = 3, and 3 gives 3 % 3 + 1 = 1.
  current_ = current_ % matches_ + 1;
  show_status();
}

void FindBar::previous() {
  if (!gtk_widget_get_visible(bar_)) return open();
  if (matches_ == 0) return;
  webkit_find_controller_search_previous(find_);
  // The same circle backwards: with 3 matches, 3 gives 2 and 1 gives 3.
  current_ = current_ <= 1 ? matches_ : current_ - 1;
  show_status();
}

void FindBar::close() {
  // Ends the highlighting only; the text, matches_ and current_ stay for the next open().
  webkit_find_controller_search_finish(find_);
  gtk_widget_hide(bar_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // The old numbers no longer fit the new text, so stepping is off until the controller reports
  // back.
  matches_ = 0;
  current_ = 0;
  if (!text || !*text) {
    webkit_find_controller_search_finish(find_);
    gtk_label_set_text(GTK_LABEL(status_), "");
    return;
  }
  webkit_find_controller_search(find_, text, kFindOptions, kMaxCounted);
  // The search highlights and selects; the total is asked for separately and arrives in
  // on_counted().
  webkit_find_controller_count_matches(find_, text, kFindOptions, kMaxCounted);
}

void FindBar::show_status() {
  gtk_label_set_text(GTK_LABEL(status_), find_status_text(matches_, current_).c_str());
}

void FindBar::on_changed(GtkSearchEntry*, FindBar* self) { self->search(); }

void FindBar::on_counted(WebKitFindController*, guint matches, FindBar* self) {
  self->matches_ = matches;
  // A new search is taken to stand on its first match.
  self->current_ = matches ? 1 : 0;
  self->show_status();
}

void FindBar::on_failed(WebKitFindController*, FindBar* self) {
  self->matches_ = 0;
  self->current_ = 0;
  self->show_status();
}

gboolean FindBar::on_key(GtkWidget*, GdkEventKey* event, FindBar* self) {
  // The keyval is lowered so that a letter typed with Shift or Caps Lock is the same key; Shift
  // travels as its own flag.
  KeyPress key{gdk_keyval_to_lower(event->keyval), (event->state & GDK_CONTROL_MASK) != 0,
               (event->state & GDK_SHIFT_MASK) != 0, (event->state & GDK_MOD1_MASK) != 0};
  std::optional<BrowserAction> action = browser_action(key, KeyPlace::FindBar);
  // FALSE lets the entry have the key as ordinary typing; TRUE ends its handling here.
  if (!action) return FALSE;
  switch (*action) {
    case BrowserAction::FindNext: self->next(); return TRUE;
    case BrowserAction::FindPrevious: self->previous(); return TRUE;
    case BrowserAction::CloseFind: self->close(); return TRUE;
    case BrowserAction::Find: self->open(); return TRUE;
    default: return FALSE;  // the window's other keys (reload, print) go on to the page's handler
  }
}

}  // namespace bw::platform
