#include "platform/gtk/restart_bar_gtk.hpp"

namespace bw::platform {
namespace {

enum BarResponse { kRestart = 1, kLater = 2 };

}  // namespace

RestartBar::RestartBar(GtkBox* bars, RestartOffer offer) : offer_(std::move(offer)) {
  bar_ = gtk_info_bar_new_with_buttons(offer_.restart_label.c_str(), kRestart, offer_.later_label.c_str(), kLater,
                                       nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_INFO);
  GtkWidget* text = gtk_label_new(offer_.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), text);
  // Packed from the end after the web view, so it sits above the page (and
  // below a menu bar); the page keeps the keyboard.
  gtk_box_pack_end(bars, bar_, FALSE, FALSE, 0);
  g_object_ref(bar_);  // the window may go before this bar
  g_signal_connect(bar_, "response", G_CALLBACK(&RestartBar::on_response), this);
  gtk_widget_show_all(bar_);
}

RestartBar::~RestartBar() {
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_object_unref(bar_);
}

void RestartBar::on_response(GtkInfoBar*, gint response, RestartBar* self) {
  gtk_widget_hide(self->bar_);
  if (response == kRestart && self->offer_.restart) {
    // The restart may close this window and this bar with it.
    auto restart = self->offer_.restart;
    restart();
  }
}

}  // namespace bw::platform
