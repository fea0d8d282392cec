#pragma once
// The bar that offers to restart into a newer version: a quiet information bar
// above the page, with Restart and Later.
#include <gtk/gtk.h>

#include "platform/window.hpp"

namespace bw::platform {

// UI thread only; lives as long as the window's content box.
class RestartBar {
 public:
  RestartBar(GtkBox* bars, RestartOffer offer);
  ~RestartBar();
  RestartBar(const RestartBar&) = delete;
  RestartBar& operator=(const RestartBar&) = delete;

 private:
  static void on_response(GtkInfoBar*, gint response, RestartBar* self);

  GtkWidget* bar_;
  RestartOffer offer_;
};

}  // namespace bw::platform
