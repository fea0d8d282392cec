#pragma once
// A web view whose page's web process ended or stopped answering: the crash
// page (or a reload at once), and a bar with "Wait" and "Reload" for a page
// that hangs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/crash_recovery.hpp"

namespace bw::platform {

// UI thread only; lives as long as the web view it watches.
class CrashWatch {
 public:
  // The crash page's markup for a reason and the address it reloads.
  using CrashPage = std::function<std::string(const std::string& reason, const std::string& url)>;
  // Shows markup at an address in place of a page (see GtkWebViewImpl).
  using ShowStandIn = std::function<void(const std::string& html, const std::string& url)>;

  CrashWatch(WebKitWebView* view, GtkBox* bars, CrashPage page, ShowStandIn show);
  ~CrashWatch();
  CrashWatch(const CrashWatch&) = delete;
  CrashWatch& operator=(const CrashWatch&) = delete;

  // A page other than a stand-in was committed to the main frame.
  void page_committed();

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, CrashWatch* self);
  static void on_responsive(GObject*, GParamSpec*, CrashWatch* self);
  static gboolean on_unresponsive_long(gpointer data);
  static void on_bar_response(GtkInfoBar*, gint response, CrashWatch* self);
  void hide_bar();

  WebKitWebView* view_;
  CrashPage page_;
  ShowStandIn show_;
  CrashRecovery recovery_;
  GtkWidget* bar_ = nullptr;
  guint unresponsive_timer_ = 0;
};

}  // namespace bw::platform
