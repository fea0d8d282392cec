#pragma once
// The page's context menu, without the items that would do nothing here.
#include <webkit2/webkit2.h>

namespace bw::platform {

// UI thread. For the web view's life, its context menus leave out the items
// that open a new window: the shell opens none (a page's request for one is
// refused), so WebKit's "Open Link in New Window", "Open Image in New Window"
// and the like would do nothing. "Open Link" opens the link in the window,
// whatever window the link asks for; the copy and download items stay.
void leave_out_dead_menu_items(WebKitWebView* view);

}  // namespace bw::platform
