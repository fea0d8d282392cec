#pragma once
// What a web view is made of on GTK: a web context of its own, the user
// content manager with the page scripts, and the settings; and what the
// context takes on once the web view is there (a web driver, spelling).
#include <webkit2/webkit2.h>

#include <array>
#include <string>
#include <vector>

#include "platform/scheme_routes.hpp"
#include "platform/window.hpp"

namespace bw::platform {

// UI thread. A new web context (a reference of the caller's) that keeps its
// data and cache in the options' folders, runs its web processes confined,
// keeps cookies, handles downloads, loads the web-process extension and serves
// the options' schemes.
[[nodiscard]] WebKitWebContext* make_web_context(const WebviewOptions& o);

// UI thread. A new content manager that injects `scripts` at document start.
[[nodiscard]] WebKitUserContentManager* make_content_manager(const std::vector<UserScript>& scripts);

// UI thread. New settings: no developer tools, no windows opened by scripts,
// media without a gesture, and the web platform's features enabled.
[[nodiscard]] WebKitSettings* make_settings(const WebviewOptions& o);

// UI thread. A web driver's session names the application it drives and asks
// for a web view once it starts: it gets `view`.
void allow_automation(WebKitWebContext* context, WebKitWebView* view, const std::string& name,
                      std::array<unsigned, 3> version);

// UI thread. Turns on spelling in `view`'s context once its first page that
// holds up no start has loaded (see spelling_starts_after).
void check_spelling_after_first_load(WebKitWebView* view, const std::vector<SchemeRegistration>& own);

}  // namespace bw::platform
