#pragma once
// The browser keys of a web view (reload, find, print, back and forward) and
// the mouse's back and forward buttons.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/find_bar_gtk.hpp"

namespace bw::platform {

// UI thread only. Keys reach these handlers only after the page has had them:
// WebKit hands a key back to the widget tree when no page handler prevented its
// default. `find` and `window` outlive this object.
class BrowserKeys {
 public:
  BrowserKeys(WebKitWebView* view, GtkWindow* window, FindBar& find);
  ~BrowserKeys();
  BrowserKeys(const BrowserKeys&) = delete;
  BrowserKeys& operator=(const BrowserKeys&) = delete;

 private:
  WebKitWebView* view_;
  GtkWindow* window_;
  FindBar& find_;
  friend struct BrowserKeysAccess;
};

}  // namespace bw::platform
