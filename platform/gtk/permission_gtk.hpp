#pragma once
// Pages' permission requests (location, camera, microphone, screen, ...): a
// prompt attached to the window, the remembered answers, and the page menu's
// "Site permissions..." that changes or forgets them.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/permissions.hpp"

namespace bw::platform {

// UI thread only; lives as long as the web view. Without `memory` every
// request is denied, as the web view itself does.
class PermissionPrompts {
 public:
  PermissionPrompts(WebKitWebView* view, GtkWindow* window, std::shared_ptr<PermissionMemory> memory);
  // A question of the shell's own (not the web view's) about `kind` for
  // `origin`, answered and remembered as the web view's requests are.
  void ask_for(const std::string& origin, PermissionKind kind, Unanswered unanswered,
               std::function<void(PermissionAnswer)> done);
  ~PermissionPrompts();
  PermissionPrompts(const PermissionPrompts&) = delete;
  PermissionPrompts& operator=(const PermissionPrompts&) = delete;

 private:
  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request, PermissionPrompts* self);
  static gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, PermissionPrompts* self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, PermissionPrompts* self);

  WebKitWebView* view_;
  GtkWindow* window_;
  std::shared_ptr<PermissionMemory> memory_;
};

}  // namespace bw::platform
