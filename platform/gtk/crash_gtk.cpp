#include "platform/gtk/crash_gtk.hpp"

#include "base/i18n.hpp"

namespace bw::platform {
namespace {

enum BarResponse { kWait = 1, kReload = 2 };

}  // namespace

CrashWatch::CrashWatch(WebKitWebView* view, GtkBox* bars, CrashPage page, ShowStandIn show)
    : view_(view), page_(std::move(page)), show_(std::move(show)) {
  bar_ = gtk_info_bar_new_with_buttons(tr("_Wait"), kWait, tr("_Reload"), kReload, nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_WARNING);
  GtkWidget* text = gtk_label_new(tr("The page is not responding. Wait for it, or reload it."));
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), text);
  // Shown on its own, since a show-all stops at the bar because of the flag set next.
  gtk_widget_show(text);
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_box_pack_end(bars, bar_, FALSE, FALSE, 0);
  g_object_ref(bar_);  // the window may go before this watch
  g_signal_connect(bar_, "response", G_CALLBACK(&CrashWatch::on_bar_response), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&CrashWatch::on_terminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(&CrashWatch::on_responsive), this);
}

CrashWatch::~CrashWatch() {
  // The timer and the signal handlers hold a bare pointer to this object, so all must be gone
  // before it is.
  if (unresponsive_timer_) g_source_remove(unresponsive_timer_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_object_unref(bar_);
}

void CrashWatch::page_committed() { recovery_.page_started(CrashRecovery::Clock::now()); }

void CrashWatch::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, CrashWatch* self) {
  self->hide_bar();
  WebProcessEnd end = WebProcessEnd::Crashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = WebProcessEnd::MemoryLimit;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) end = WebProcessEnd::ByShell;
  const char* uri = webkit_web_view_get_uri(view);
  // The address can be null, which std::string must not be built from.
  std::string url = uri ? uri : "";
  if (self->recovery_.web_process_ended(end, CrashRecovery::Clock::now()) == CrashResponse::ReloadNow) {
    // A new web process starts for the load; the page's scripts are installed
    // in it as in any new document.
    webkit_web_view_reload(view);
    return;
  }
  if (self->page_ && self->show_) self->show_(self->page_(web_process_end_reason(end), url), url);
}

void CrashWatch::on_responsive(GObject*, GParamSpec*, CrashWatch* self) {
  if (webkit_web_view_get_is_web_process_responsive(self->view_)) {
    self->hide_bar();
    return;
  }
  // A timer already running keeps its deadline; a repeated notice does not extend the wait.
  if (self->unresponsive_timer_) return;
  // WebKit's notice comes only after a delay of its own, so the timer covers just the remainder.
  // The difference must not be negative, as it is cast to an unsigned count.
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kUnresponsiveAfter - kWebKitUnresponsiveNotice);
  self->unresponsive_timer_ = g_timeout_add(static_cast<guint>(wait.count()), &CrashWatch::on_unresponsive_long, self);
}

gboolean CrashWatch::on_unresponsive_long(gpointer data) {
  auto* self = static_cast<CrashWatch*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared to keep hide_bar from
  // removing it again.
  self->unresponsive_timer_ = 0;
  if (!webkit_web_view_get_is_web_process_responsive(self->view_)) gtk_widget_show(self->bar_);
  return G_SOURCE_REMOVE;
}

void CrashWatch::on_bar_response(GtkInfoBar*, gint response, CrashWatch* self) {
  self->hide_bar();
  // Ending the process takes the crash path, which reloads at once.
  if (response == kReload) webkit_web_view_terminate_web_process(self->view_);
}

// Also cancels a pending timer, which would otherwise bring the bar up later; harmless when
// neither is active.
void CrashWatch::hide_bar() {
  if (unresponsive_timer_) {
    g_source_remove(unresponsive_timer_);
    unresponsive_timer_ = 0;
  }
  gtk_widget_hide(bar_);
}

}  // namespace bw::platform
