/*
 * Edits WebKit's proposed context menu before it is shown, on each "context-menu" signal of a
 * connected view. The handler drops the items whose stock action asks for a new window and swaps
 * the stock open-link item for one with its own action, which loads the link in the same view.
 * Nothing is kept from one menu to the next.
 */
#include "platform/gtk/context_menu_gtk.hpp"

#include "base/i18n.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace bw::platform {
namespace {

constexpr WebKitContextMenuAction kNewWindowActions[] = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,  WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
};

bool opens_a_window(WebKitContextMenuAction action) {
  return std::ranges::find(kNewWindowActions, action) != std::end(kNewWindowActions);
}

// "Open Link" that loads the link in the window. WebKit's own item follows the
// link's target, so on a link that asks for a new window (target "_blank") it
// did nothing either.
WebKitContextMenuItem* open_link_item(WebKitWebView* view, const char* uri) {
  GSimpleAction* action = g_simple_action_new("open-link", nullptr);
  // Holds its own copy of the address, because the item is activated after the handler that passed
  // `uri` has returned. The closure's destroy notify deletes it.
  struct Target {
    WebKitWebView* view;
    std::string uri;
  };
  g_signal_connect_data(
      action, "activate",
      G_CALLBACK(+[](GSimpleAction*, GVariant*, Target* t) { webkit_web_view_load_uri(t->view, t->uri.c_str()); }),
      new Target{view, uri}, +[](gpointer p, GClosure*) { delete static_cast<Target*>(p); }, GConnectFlags(0));
  WebKitContextMenuItem* item =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), trc("context menu", "Open Link"), nullptr);
  // The menu item holds its own reference to the action, so only the creator's is dropped here.
  g_object_unref(action);
  return item;
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
  const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  // Copied first, because inserting and removing below change the menu's own list.
  std::vector<WebKitContextMenuItem*> items;
  for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
    items.push_back(static_cast<WebKitContextMenuItem*>(i->data));
  }
  // Index in the edited menu, not in the copy. From Open Link, Open Link in New Window, Copy: the
  // replacement goes in at 0, the new-window item goes while the index stays 1, and Copy is then
  // at 1.
  int position = 0;
  for (WebKitContextMenuItem* item : items) {
    WebKitContextMenuAction action = webkit_context_menu_item_is_separator(item)
                                         ? WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                         : webkit_context_menu_item_get_stock_action(item);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK && link) {
      webkit_context_menu_insert(menu, open_link_item(view, link), position);
      webkit_context_menu_remove(menu, item);
    } else if (opens_a_window(action)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    ++position;
  }
  return FALSE;  // show what is left
}

}  // namespace

void leave_out_dead_menu_items(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
}

}  // namespace bw::platform
