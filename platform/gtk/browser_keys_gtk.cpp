#include "platform/gtk/browser_keys_gtk.hpp"

#include "platform/browser_keys.hpp"

namespace bw::platform {
namespace {

struct Keys {
  GtkWindow* window;
  FindBar* find;
  const std::function<void(ReloadKind)>* reload;
  const std::function<void()>* toggle_fullscreen;
};

}  // namespace

// The handlers reach the object's parts through this.
struct BrowserKeysAccess {
  static Keys keys(BrowserKeys* k) { return {k->window_, &k->find_, &k->reload_, &k->toggle_fullscreen_}; }
};

namespace {

void print(WebKitWebView* view, GtkWindow* window) {
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  // Returns once the user has closed the system's print dialog.
  webkit_print_operation_run_dialog(operation, window);
  g_object_unref(operation);
}

void act(WebKitWebView* view, const Keys& keys, BrowserAction action) {
  switch (action) {
    case BrowserAction::Reload: (*keys.reload)(ReloadKind::Normal); break;
    case BrowserAction::ReloadBypassingCache: (*keys.reload)(ReloadKind::BypassingCache); break;
    case BrowserAction::Find: keys.find->open(); break;
    case BrowserAction::FindNext: keys.find->next(); break;
    case BrowserAction::FindPrevious: keys.find->previous(); break;
    case BrowserAction::CloseFind: keys.find->close(); break;
    case BrowserAction::Print: print(view, keys.window); break;
    case BrowserAction::Back:
      if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
      break;
    case BrowserAction::Forward:
      if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
      break;
    case BrowserAction::ToggleFullscreen: (*keys.toggle_fullscreen)(); break;
  }
}

// Runs after the web view's own handler, which takes every key the first time
// and lets through only what the page did not use.
gboolean on_key(GtkWidget* widget, GdkEventKey* event, BrowserKeys* owner) {
  Keys keys = BrowserKeysAccess::keys(owner);
  KeyPress key{gdk_keyval_to_lower(event->keyval), (event->state & GDK_CONTROL_MASK) != 0,
               (event->state & GDK_SHIFT_MASK) != 0, (event->state & GDK_MOD1_MASK) != 0};
  std::optional<BrowserAction> action = browser_action(key, KeyPlace::Page);
  if (!action || *action == BrowserAction::CloseFind) return FALSE;
  act(WEBKIT_WEB_VIEW(widget), keys, *action);
  return TRUE;
}

// WebKit's own arrow-key handling marks Alt+Left and Alt+Right as used by
// the page even when the page did nothing with them, so they never come back:
// back and forward keys are taken before the page.
gboolean on_history_key(GtkWidget* widget, GdkEventKey* event, BrowserKeys* owner) {
  KeyPress key{gdk_keyval_to_lower(event->keyval), (event->state & GDK_CONTROL_MASK) != 0,
               (event->state & GDK_SHIFT_MASK) != 0, (event->state & GDK_MOD1_MASK) != 0};
  std::optional<BrowserAction> action = browser_action(key, KeyPlace::Page);
  if (action != BrowserAction::Back && action != BrowserAction::Forward) return FALSE;
  act(WEBKIT_WEB_VIEW(widget), BrowserKeysAccess::keys(owner), *action);
  return TRUE;
}

gboolean on_button(GtkWidget* widget, GdkEventButton* event, BrowserKeys* owner) {
  Keys keys = BrowserKeysAccess::keys(owner);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  std::optional<BrowserAction> action = mouse_button_action(event->button);
  if (!action) return FALSE;
  act(WEBKIT_WEB_VIEW(widget), keys, *action);
  return TRUE;
}

}  // namespace

BrowserKeys::BrowserKeys(WebKitWebView* view, GtkWindow* window, FindBar& find,
                         std::function<void(ReloadKind)> reload, std::function<void()> toggle_fullscreen)
    : view_(view), window_(window), find_(find), reload_(std::move(reload)),
      toggle_fullscreen_(std::move(toggle_fullscreen)) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(&on_history_key), this);
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(&on_key), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&on_button), this);
}

BrowserKeys::~BrowserKeys() { g_signal_handlers_disconnect_by_data(view_, this); }

}  // namespace bw::platform
