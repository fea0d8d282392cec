#pragma once
// The web view on GTK: loading and evaluating (statements batched per turn of
// the UI queue), the page's posted messages, load failures and stand-in pages,
// the navigation policy, and the browser's parts around the page.
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/gtk/window_gtk.hpp"
#include "platform/window.hpp"

namespace bw::platform {

// UI thread. Takes `view` (a floating reference is sunk) and packs it into
// `window` below its menu bar, with the find bar, the browser keys, crash
// recovery, permission prompts, file drops and the context menu around it.
// `window` holds the web view, so outlives it.
[[nodiscard]] std::unique_ptr<WebView> attach_webview(WebKitWebView* view, WindowGtk& window, WebviewOptions options);

}  // namespace bw::platform
