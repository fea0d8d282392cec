#pragma once
// The shell's custom schemes on GTK. WebKit registers schemes per web context,
// so one dispatcher per scheme finds the handler of the web view that made the
// request.
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/scheme_routes.hpp"

namespace bw::platform {

// UI thread only. The handlers of every web view, by the WebKitWebView that
// made the request. Never destroyed, like the web contexts that call into it.
[[nodiscard]] SchemeRoutes& scheme_routes();

// UI thread. Serves `schemes` in `context` through scheme_routes(), as secure
// and CORS-enabled schemes.
void register_schemes(WebKitWebContext* context, const std::vector<SchemeRegistration>& schemes);

}  // namespace bw::platform
