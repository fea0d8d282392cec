#pragma once
// The `menu` family: menus, submenus and items that pages build, change and show
// as a window's menu bar or as a context menu. Activating an item sends its id to
// the item's `handler` channel (or the nearest enclosing one); predefined items do
// what they mean here (editing commands of the web view, window and application
// actions, an about dialog; Services, Hide, HideOthers and ShowAll are inert).
//
// Threads: bodies run on the UI thread as their calls are decoded, where menu
// objects, the installed menu bars and the native menus live.
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bridge/service.hpp"
#include "services/menu/menu_model.hpp"
#include "services/resources/resource_table.hpp"
#include "services/surfaces/surfaces.hpp"

namespace bw::services::menu {

class MenuService final : public bridge::Service {
 public:
  using Webview = std::shared_ptr<bridge::WebviewHandle>;
  using Operation = Result<Json> (MenuService::*)(const bridge::Args&, const Webview&);

  // `quit` ends the application (the predefined "Quit" item); `open_link` opens
  // a link of the about dialog as the shell's `open` would.
  MenuService(std::shared_ptr<resources::ResourceTable> table, surfaces::Surfaces& surfaces, std::function<void()> quit,
              std::function<void(std::string_view)> open_link = {});

  std::string_view name() const override { return "menu"; }
  std::span<const bridge::Command> commands() const override;

  // Runs `Op` on the UI thread: at once there, else on a copy of the call.
  template <Operation Op>
  void on_ui(const bridge::Args& args, bridge::Resolver resolver);

  // The operations, UI thread. Objects are named by `rid` and `kind`; a kind that
  // does not fit fails with "unexpected menu item kind".
  Result<Json> new_object(const bridge::Args& args, const Webview& caller);
  Result<Json> create_default(const bridge::Args& args, const Webview& caller);
  Result<Json> append(const bridge::Args& args, const Webview& caller);
  Result<Json> prepend(const bridge::Args& args, const Webview& caller);
  Result<Json> insert(const bridge::Args& args, const Webview& caller);
  Result<Json> remove(const bridge::Args& args, const Webview& caller);
  Result<Json> remove_at(const bridge::Args& args, const Webview& caller);
  Result<Json> items(const bridge::Args& args, const Webview& caller);
  Result<Json> get(const bridge::Args& args, const Webview& caller);
  Result<Json> popup(const bridge::Args& args, const Webview& caller);
  Result<Json> set_as_app_menu(const bridge::Args& args, const Webview& caller);
  Result<Json> set_as_window_menu(const bridge::Args& args, const Webview& caller);
  Result<Json> text(const bridge::Args& args, const Webview& caller);
  Result<Json> set_text(const bridge::Args& args, const Webview& caller);
  Result<Json> is_enabled(const bridge::Args& args, const Webview& caller);
  Result<Json> set_enabled(const bridge::Args& args, const Webview& caller);
  Result<Json> is_checked(const bridge::Args& args, const Webview& caller);
  Result<Json> set_checked(const bridge::Args& args, const Webview& caller);
  Result<Json> set_accelerator(const bridge::Args& args, const Webview& caller);
  Result<Json> set_icon(const bridge::Args& args, const Webview& caller);
  Result<Json> without_effect(const bridge::Args& args, const Webview& caller);

  // Where an activation goes: the object, and the channel that hears it.
  struct Target {
    std::weak_ptr<MenuObject> object;
    std::shared_ptr<bridge::Channel> channel;
  };
  using Targets = std::map<std::uint64_t, Target>;

  // UI thread. What activating the entry `key` of a menu shown in `window` does.
  void activate(const std::string& window, const Targets& targets, std::uint64_t key);

 private:
  Result<Json> add_items(const bridge::Args& args, const Webview& caller, std::optional<std::size_t> at);
  void show_menu_bars();
  std::vector<platform::MenuEntry> entries(const MenuObject& root, Targets& targets) const;
  platform::MenuActivated on_activate(std::string window, std::shared_ptr<Targets> targets);
  void run_predefined(const std::string& window, const MenuObject& item);

  std::shared_ptr<resources::ResourceTable> table_;
  surfaces::Surfaces& surfaces_;
  std::function<void()> quit_;
  std::function<void(std::string_view)> open_link_;
  std::map<std::string, std::shared_ptr<MenuObject>> menu_bars_;  // by window label; UI thread
};

}  // namespace bw::services::menu
