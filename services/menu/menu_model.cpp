/*
 * Maps menu kinds and predefined item names between enums and page strings, and walks the tree
 * that menu objects form through their items. Both name tables are scanned in order, and an
 * unknown name gives an empty optional, which callers turn into an error. The tree walks recurse
 * without a depth limit, so they count on no object lying below itself.
 */
#include "services/menu/menu_model.hpp"

#include <array>
#include <atomic>
#include <utility>

namespace bw::services::menu {
namespace {

constexpr std::array<std::pair<Kind, std::string_view>, 6> kKinds{{
    {Kind::Menu, "Menu"},
    {Kind::MenuItem, "MenuItem"},
    {Kind::Predefined, "Predefined"},
    {Kind::Submenu, "Submenu"},
    {Kind::Check, "Check"},
    {Kind::Icon, "Icon"},
}};

constexpr std::array<std::pair<Predefined, std::string_view>, 17> kPredefined{{
    {Predefined::Separator, "Separator"},   {Predefined::Copy, "Copy"},
    {Predefined::Cut, "Cut"},               {Predefined::Paste, "Paste"},
    {Predefined::SelectAll, "SelectAll"},   {Predefined::Undo, "Undo"},
    {Predefined::Redo, "Redo"},             {Predefined::Minimize, "Minimize"},
    {Predefined::Maximize, "Maximize"},     {Predefined::Fullscreen, "Fullscreen"},
    {Predefined::Hide, "Hide"},             {Predefined::HideOthers, "HideOthers"},
    {Predefined::ShowAll, "ShowAll"},       {Predefined::CloseWindow, "CloseWindow"},
    {Predefined::Quit, "Quit"},             {Predefined::About, "About"},
    {Predefined::Services, "Services"},
}};

// The atomic increment gives objects built at the same moment different serials; counting starts
// at 1.
std::atomic<std::uint64_t> g_next_serial{1};

}  // namespace

std::string_view kind_name(Kind kind) {
  for (const auto& [k, name] : kKinds) {
    if (k == kind) return name;
  }
  return {};
}

std::optional<Kind> kind_from_name(std::string_view name) {
  for (const auto& [k, n] : kKinds) {
    if (n == name) return k;
  }
  return std::nullopt;
}

std::optional<Predefined> predefined_from_name(std::string_view name) {
  for (const auto& [p, n] : kPredefined) {
    if (n == name) return p;
  }
  return std::nullopt;
}

// Lists the items whose text differs from their name; the others fall through to the table, so
// Copy gives "Copy" and SelectAll "Select All".
std::string default_text(Predefined item) {
  switch (item) {
    case Predefined::Separator: return "";
    case Predefined::SelectAll: return "Select All";
    case Predefined::HideOthers: return "Hide Others";
    case Predefined::ShowAll: return "Show All";
    case Predefined::CloseWindow: return "Close Window";
    default: break;
  }
  for (const auto& [p, n] : kPredefined) {
    if (p == item) return std::string(n);
  }
  return "";
}

MenuObject::MenuObject(Kind k) : kind(k), serial(g_next_serial.fetch_add(1)) {}

// Starts with the children and tries each before its own subtree, so of two equal ids the first in
// depth-first order wins.
std::shared_ptr<MenuObject> MenuObject::find(std::string_view item_id) {
  for (const auto& item : items) {
    if (item->id == item_id) return item;
    if (auto below = item->find(item_id)) return below;
  }
  return nullptr;
}

// Compares addresses, not ids, so it also works on new objects whose rid is still 0.
bool MenuObject::holds(const MenuObject& other) const {
  if (this == &other) return true;
  for (const auto& item : items) {
    if (item->holds(other)) return true;
  }
  return false;
}

Json describe(const MenuObject& object) {
  return Json{{"rid", object.rid}, {"id", object.id}, {"kind", kind_name(object.kind)}};
}

}  // namespace bw::services::menu
