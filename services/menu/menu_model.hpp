#pragma once
// Menu objects as pages build them: menus, submenus and items of six kinds, held
// in the resource table and shown natively by the platform.
//
// Threads: a menu object is changed and read on the UI thread only (the menu
// family's bodies run there); the resource table that holds it has its own lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/channels.hpp"
#include "platform/window.hpp"
#include "services/resources/resource_table.hpp"

namespace bw::services::menu {

enum class Kind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

[[nodiscard]] std::string_view kind_name(Kind kind);
[[nodiscard]] std::optional<Kind> kind_from_name(std::string_view name);

enum class Predefined {
  Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen,
  Hide, HideOthers, ShowAll, CloseWindow, Quit, About, Services,
};

[[nodiscard]] std::optional<Predefined> predefined_from_name(std::string_view name);
// The text a predefined item shows when the page gives none.
[[nodiscard]] std::string default_text(Predefined item);

class MenuObject final : public resources::Resource {
 public:
  explicit MenuObject(Kind kind);

  Kind kind;
  std::uint64_t serial;  // unique in the run; names the object to the native menus
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;                    // Check
  std::optional<platform::Accelerator> accelerator;
  std::optional<platform::Pixels> icon;    // Icon
  Predefined predefined = Predefined::Separator;  // Predefined
  std::optional<platform::AboutInfo> about;  // Predefined About
  std::vector<std::shared_ptr<MenuObject>> items;  // Menu, Submenu
  std::shared_ptr<bridge::Channel> handler;         // receives the id on activation
  resources::ResourceId rid = 0;

  [[nodiscard]] bool is_container() const { return kind == Kind::Menu || kind == Kind::Submenu; }
  // This object or one below it with that id, depth first.
  [[nodiscard]] std::shared_ptr<MenuObject> find(std::string_view item_id);
  // True when `other` is this object or lies below it.
  [[nodiscard]] bool holds(const MenuObject& other) const;
};

// {rid, id, kind}: how pages see a menu object in answers.
[[nodiscard]] Json describe(const MenuObject& object);

}  // namespace bw::services::menu
