#pragma once
// The browser keys of a web view (reload, find, print, back and forward, full
// screen) and the mouse's back and forward buttons.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "platform/gtk/find_bar_gtk.hpp"

namespace bw::platform {

// UI thread only. Keys reach these handlers only after the page has had them:
// WebKit hands a key back to the widget tree when no page handler prevented its
// default. Back and forward keys are the exception (see on_history_key).
// `find` and `window` outlive this object.
enum class ReloadKind { Normal, BypassingCache };

class BrowserKeys {
 public:
  // `reload` reloads the page the window shows (see GtkWebViewImpl::reload);
  // `toggle_fullscreen` takes the window out of full screen or back in.
  BrowserKeys(WebKitWebView* view, GtkWindow* window, FindBar& find, std::function<void(ReloadKind)> reload,
              std::function<void()> toggle_fullscreen);
  ~BrowserKeys();
  BrowserKeys(const BrowserKeys&) = delete;
  BrowserKeys& operator=(const BrowserKeys&) = delete;

 private:
  WebKitWebView* view_;
  GtkWindow* window_;
  FindBar& find_;
  std::function<void(ReloadKind)> reload_;
  std::function<void()> toggle_fullscreen_;
  friend struct BrowserKeysAccess;
};

}  // namespace bw::platform
