#include "services/menu/menu_service.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "services/image/image_service.hpp"
#include "services/menu/accelerator.hpp"

namespace bw::services::menu {
namespace {

using bridge::Args;
using bridge::json_type_message;
using Webview = MenuService::Webview;
using ObjectPtr = std::shared_ptr<MenuObject>;

Error unexpected_kind() { return Error{"unexpected menu item kind"}; }

std::optional<std::uint32_t> as_u32(const Json& v) { return json_integer<std::uint32_t>(v); }

bool fits(Kind kind, std::initializer_list<Kind> allowed) {
  return std::find(allowed.begin(), allowed.end(), kind) != allowed.end();
}

constexpr std::initializer_list<Kind> kContainers = {Kind::Menu, Kind::Submenu};
// Each kind but Menu, which takes a text when built but offers no command to read or change it.
constexpr std::initializer_list<Kind> kTexted = {Kind::MenuItem, Kind::Predefined, Kind::Submenu, Kind::Check,
                                                 Kind::Icon};
// Predefined is left out: its `enabled` field is read when it is built, but set_enabled refuses it
// afterwards.
constexpr std::initializer_list<Kind> kEnableable = {Kind::MenuItem, Kind::Submenu, Kind::Check, Kind::Icon};
// On the other kinds an accelerator field is ignored when the object is built, and set_accelerator
// refuses them.
constexpr std::initializer_list<Kind> kWithAccelerator = {Kind::MenuItem, Kind::Check, Kind::Icon};

// Builds menu objects from the item fields pages send, reading existing objects
// from the table; refusals name argument `key`. Nothing enters the table until
// the whole tree is built.
class Builder {
 public:
  // Keeps `args`, `key`, `table` and `channels` without copying them, so a builder must not
  // outlive the command that made it. `channels` may be null; otherwise it maps item ids to
  // handlers.
  Builder(const Args& args, std::string_view key, resources::ResourceTable& table, Webview caller,
          const Json* channels)
      : args_(args), key_(key), table_(table), caller_(std::move(caller)), channels_(channels) {}

  Result<ObjectPtr> make(Kind kind, const Json& fields) {
    if (!fields.is_null() && !fields.is_object()) return refuse(json_type_message(fields, "a map"));
    auto object = std::make_shared<MenuObject>(kind);
    const Json empty = Json::object();
    const Json& f = fields.is_object() ? fields : empty;

    object->id = BW_TRY(string_field(f, "id")).value_or(fmt::format("menu-item-{}", object->serial));
    object->text = BW_TRY(string_field(f, "text")).value_or("");
    object->enabled = BW_TRY(bool_field(f, "enabled")).value_or(true);
    if (kind == Kind::Check) {
      object->checked = BW_TRY(bool_field(f, "checked")).value_or(false);
    }
    if (fits(kind, kWithAccelerator)) {
      auto accelerator = string_field(f, "accelerator");
      if (!accelerator) return std::unexpected(accelerator.error());
      if (*accelerator) {
        auto parsed = parse_accelerator(**accelerator);
        if (!parsed) return refuse(parsed.error().message);
        object->accelerator = *parsed;
      }
    }
    if (kind == Kind::Icon && f.contains("icon")) {
      object->icon = BW_TRY(icon_from(f["icon"]));
    }
    if (kind == Kind::Predefined) {
      BW_TRY(predefined_fields(*object, f));
    }
    BW_TRY(handler_of(*object, f));
    if (object->is_container() && f.contains("items") && !f["items"].is_null()) {
      if (!f["items"].is_array()) return refuse("`items`: " + json_type_message(f["items"], "a sequence"));
      for (const Json& entry : f["items"]) {
        auto item = BW_TRY(this->entry(entry));
        object->items.push_back(std::move(item));
      }
    }
    created_.push_back(object);
    return object;
  }

  // An item inside a menu: an existing object as [rid, kind] or {rid, kind}, or
  // the fields of a new one, whose kind is `kind` or follows from its fields.
  Result<ObjectPtr> entry(const Json& e) {
    // [12, "Check"] names an existing object; an array of another length fails the object test
    // below and is refused.
    if (e.is_array() && e.size() == 2) return existing(e[0], e[1]);
    if (e.is_object() && e.contains("rid")) return existing(e["rid"], e.value("kind", Json()));
    if (!e.is_object()) return refuse(json_type_message(e, "a menu item"));
    Kind kind = Kind::MenuItem;
    // A `kind` string decides by itself. Without one the first telling field does, in the order
    // tested: {"checked": true, "icon": 5} becomes a Check, and its icon is then not read. With
    // none of these fields it is a plain MenuItem.
    if (auto named = e.find("kind"); named != e.end() && named->is_string()) {
      auto k = kind_from_name(named->get<std::string>());
      if (!k) return refuse(unknown_kind(named->get<std::string>()));
      kind = *k;
    } else if (e.contains("items")) {
      kind = Kind::Submenu;
    } else if (e.contains("item")) {
      kind = Kind::Predefined;
    } else if (e.contains("checked")) {
      kind = Kind::Check;
    } else if (e.contains("icon")) {
      kind = Kind::Icon;
    }
    // Only a `kind` string can lead here, as the guesses above never give Menu; a menu inside a
    // menu has to be a Submenu.
    if (kind == Kind::Menu) return std::unexpected(unexpected_kind());
    return make(kind, e);
  }

  // Gives every new object its rid.
  void register_all() {
    // Call once, after all make() and entry() calls have succeeded: a second call would add the
    // same objects again. Until then their rid is 0. The calling webview's label is recorded with
    // each one.
    for (auto& object : created_) object->rid = table_.add(object, caller_->label());
  }

  // Static because commands that have no builder yet report a bad kind with the same text. The
  // names are written out, so a new kind has to be added here as well as in the name table.
  static std::string unknown_kind(std::string_view name) {
    return fmt::format("unknown variant `{}`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, "
                       "`Check`, `Icon`",
                       name);
  }

 private:
  std::unexpected<Error> refuse(std::string_view reason) const {
    return std::unexpected(args_.invalid(key_, reason));
  }

  // Has three outcomes: an error for a wrong type, an empty optional for a missing or null field,
  // and the string otherwise. Callers test the result first and then the optional.
  Result<std::optional<std::string>> string_field(const Json& f, const char* name) const {
    auto it = f.find(name);
    if (it == f.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return refuse(fmt::format("`{}`: {}", name, json_type_message(*it, "a string")));
    return std::optional<std::string>(it->get<std::string>());
  }

  // Has the same three outcomes as string_field(); 1 or "true" is refused, not converted.
  Result<std::optional<bool>> bool_field(const Json& f, const char* name) const {
    auto it = f.find(name);
    if (it == f.end() || it->is_null()) return std::optional<bool>{};
    if (!it->is_boolean()) return refuse(fmt::format("`{}`: {}", name, json_type_message(*it, "a boolean")));
    return std::optional<bool>(it->get<bool>());
  }

  Result<ObjectPtr> existing(const Json& rid_value, const Json& kind_value) {
    auto rid = as_u32(rid_value);
    if (!rid) return refuse("`rid`: " + json_type_message(rid_value, "u32"));
    auto object = BW_TRY(table_.get<MenuObject>(*rid));
    if (kind_value.is_string() && kind_value.get<std::string>() != kind_name(object->kind)) {
      return std::unexpected(resources::invalid_resource_id(*rid));
    }
    if (object->kind == Kind::Menu) return std::unexpected(unexpected_kind());
    return object;
  }

  Result<platform::Pixels> icon_from(const Json& value) const {
    if (auto rid = as_u32(value)) {
      auto image = BW_TRY(table_.get<image::Image>(*rid));
      return platform::Pixels{image->width(), image->height(), image->rgba()};
    }
    if (!value.is_object()) return refuse("`icon`: " + json_type_message(value, "an image rid or RGBA pixels"));
    auto width = as_u32(value.value("width", Json()));
    auto height = as_u32(value.value("height", Json()));
    if (!width || !height) return refuse("`icon`: the width and height must be whole numbers");
    auto rgba = image::pixels_from_json(value.value("rgba", Json()), *width, *height);
    if (!rgba) return refuse("`icon`: " + rgba.error().message);
    return platform::Pixels{*width, *height, std::move(*rgba)};
  }

  Result<> predefined_fields(MenuObject& object, const Json& f) {
    auto it = f.find("item");
    if (it == f.end() || it->is_null()) return refuse("`item`: a predefined item needs its name");
    std::string name;
    const Json* about = nullptr;
    if (it->is_string()) {
      name = it->get<std::string>();
    } else if (it->is_object() && it->size() == 1) {
      name = it->begin().key();
      about = &it->begin().value();
    } else {
      return refuse("`item`: " + json_type_message(*it, "a predefined item"));
    }
    auto item = predefined_from_name(name);
    if (!item) return refuse(fmt::format("`item`: unknown predefined item `{}`", name));
    object.predefined = *item;
    if (object.text.empty()) object.text = default_text(*item);
    if (*item == Predefined::About) {
      platform::AboutInfo info;
      if (about && about->is_object()) {
        auto text = [&](const char* key) -> std::optional<std::string> {
          auto v = about->find(key);
          if (v == about->end() || !v->is_string()) return std::nullopt;
          return v->get<std::string>();
        };
        info.name = text("name");
        info.version = text("version");
        if (!info.version) info.version = text("shortVersion");
        info.comments = text("comments");
        if (auto credits = text("credits")) info.comments = info.comments ? *info.comments + "\n\n" + *credits : *credits;
        info.copyright = text("copyright");
        info.license = text("license");
        info.website = text("website");
        info.website_label = text("websiteLabel");
        if (auto authors = about->find("authors"); authors != about->end() && authors->is_array()) {
          for (const Json& a : *authors) {
            if (a.is_string()) info.authors.push_back(a.get<std::string>());
          }
        }
        if (auto icon = about->find("icon"); icon != about->end() && !icon->is_null()) {
          info.icon = BW_TRY(icon_from(*icon));
        }
      }
      if (f.find("text") == f.end() && info.name) object.text = "About " + *info.name;
      object.about = std::move(info);
    }
    return {};
  }

  // The item's own `handler` wins over the entry for its id in `channels_`. Finding neither is no
  // error: the item then uses its container's channel, which entries() works out when the menu is
  // shown.
  Result<> handler_of(MenuObject& object, const Json& f) {
    const Json* value = nullptr;
    if (auto it = f.find("handler"); it != f.end() && !it->is_null()) value = &*it;
    if (!value && channels_ && channels_->is_object()) {
      if (auto it = channels_->find(object.id); it != channels_->end() && !it->is_null()) value = &*it;
    }
    if (!value) return {};
    auto channel = bridge::channel_from_argument(*value, caller_);
    if (!channel) return refuse("`handler`: " + channel.error().message);
    object.handler = std::move(*channel);
    return {};
  }

  const Args& args_;
  std::string_view key_;
  resources::ResourceTable& table_;
  Webview caller_;
  const Json* channels_;
  std::vector<ObjectPtr> created_;
};

// The object named by `rid` and `kind`, when the kind is one of `allowed`.
Result<ObjectPtr> object_arg(const Args& args, resources::ResourceTable& table,
                             std::initializer_list<Kind> allowed) {
  auto rid = BW_TRY(args.required<resources::ResourceId>("rid"));
  auto kind_text = BW_TRY(args.required<std::string>("kind"));
  auto kind = kind_from_name(kind_text);
  if (!kind) return std::unexpected(args.invalid("kind", Builder::unknown_kind(kind_text)));
  if (!fits(*kind, allowed)) return std::unexpected(unexpected_kind());
  auto object = BW_TRY(table.get<MenuObject>(rid));
  if (object->kind != *kind) return std::unexpected(resources::invalid_resource_id(rid));
  return object;
}

// The object named by `rid` alone, when its kind is one of `allowed`.
Result<ObjectPtr> rid_arg(const Args& args, resources::ResourceTable& table, std::initializer_list<Kind> allowed) {
  auto rid = BW_TRY(args.required<resources::ResourceId>("rid"));
  auto object = BW_TRY(table.get<MenuObject>(rid));
  if (!fits(object->kind, allowed)) return std::unexpected(unexpected_kind());
  return object;
}

Result<std::string> window_arg(const Args& args, const Webview& caller, std::string_view key) {
  auto label = BW_TRY(args.optional<std::string>(key));
  return label.value_or(caller->window_label());
}

}  // namespace

// `quit` and `open_link` may be empty functions; both are tested before they are called.
MenuService::MenuService(std::shared_ptr<resources::ResourceTable> table, surfaces::Surfaces& surfaces,
                         std::function<void()> quit, std::function<void(std::string_view)> open_link)
    : table_(std::move(table)), surfaces_(surfaces), quit_(std::move(quit)), open_link_(std::move(open_link)) {}

std::span<const bridge::Command> MenuService::commands() const {
  using bridge::command;
  using S = MenuService;
  constexpr auto kUi = bridge::Runs::OnUiThread;
  // Static because the returned span points into this array, which must outlive the call. Each
  // operation is wrapped in on_ui, which turns its returned result into an answer through the
  // resolver.
  static constexpr bridge::Command kCommands[] = {
      command<&S::on_ui<&S::new_object>>("new", kUi),
      command<&S::on_ui<&S::create_default>>("create_default", kUi),
      command<&S::on_ui<&S::append>>("append", kUi),
      command<&S::on_ui<&S::prepend>>("prepend", kUi),
      command<&S::on_ui<&S::insert>>("insert", kUi),
      command<&S::on_ui<&S::remove>>("remove", kUi),
      command<&S::on_ui<&S::remove_at>>("remove_at", kUi),
      command<&S::on_ui<&S::items>>("items", kUi),
      command<&S::on_ui<&S::get>>("get", kUi),
      command<&S::on_ui<&S::popup>>("popup", kUi),
      command<&S::on_ui<&S::set_as_app_menu>>("set_as_app_menu", kUi),
      command<&S::on_ui<&S::set_as_window_menu>>("set_as_window_menu", kUi),
      command<&S::on_ui<&S::text>>("text", kUi),
      command<&S::on_ui<&S::set_text>>("set_text", kUi),
      command<&S::on_ui<&S::is_enabled>>("is_enabled", kUi),
      command<&S::on_ui<&S::set_enabled>>("set_enabled", kUi),
      command<&S::on_ui<&S::is_checked>>("is_checked", kUi),
      command<&S::on_ui<&S::set_checked>>("set_checked", kUi),
      command<&S::on_ui<&S::set_accelerator>>("set_accelerator", kUi),
      command<&S::on_ui<&S::set_icon>>("set_icon", kUi),
      command<&S::on_ui<&S::without_effect>>("set_as_windows_menu_for_nsapp", kUi),
      command<&S::on_ui<&S::without_effect>>("set_as_help_menu_for_nsapp", kUi),
  };
  return kCommands;
}

// Lets an operation be written as a plain function that returns its result. On the UI thread it
// runs and answers at once; from another thread it is handed over and answered later.
template <MenuService::Operation Op>
void MenuService::on_ui(const Args& args, bridge::Resolver resolver) {
  if (platform::on_ui_thread()) return bridge::detail::answer(resolver, (this->*Op)(args, args.call().webview));
  struct Copy {
    std::string command;
    bridge::Body body;
    Webview caller;
  };
  // The caller's `args` may be gone by the time the UI thread gets to the work, so the command
  // name, body and webview are copied. The shared pointer keeps the copy alive while the operation
  // reads from it.
  auto copy = std::make_shared<Copy>(Copy{std::string(args.command()), args.call().body, args.call().webview});
  // Holds a bare `this`, so the service must still exist when the handed-over work runs.
  surfaces::answer_on_ui(std::move(resolver), [this, copy]() -> Result<Json> {
    Args ui_args(copy->command, copy->body);
    return (this->*Op)(ui_args, copy->caller);
  });
}

Result<Json> MenuService::new_object(const Args& args, const Webview& caller) {
  auto kind_text = BW_TRY(args.required<std::string>("kind"));
  auto kind = kind_from_name(kind_text);
  if (!kind) return std::unexpected(args.invalid("kind", Builder::unknown_kind(kind_text)));
  auto options = BW_TRY(args.optional_value("options"));
  auto channels = BW_TRY(args.optional_value("channels"));
  Builder builder(args, "options", *table_, caller, channels);
  auto object = BW_TRY(builder.make(*kind, options ? *options : Json()));
  builder.register_all();
  return Json{{"rid", object->rid}, {"id", object->id}};
}

Result<Json> MenuService::create_default(const Args& args, const Webview& caller) {
  auto predefined = [](const char* name) { return Json{{"item", name}}; };
  auto submenu = [](const char* text, Json items) { return Json{{"text", text}, {"items", std::move(items)}}; };
  Json options = {
      {"items",
       Json::array({
           submenu("File", Json::array({predefined("CloseWindow"), predefined("Separator"), predefined("Quit")})),
           submenu("Edit", Json::array({predefined("Undo"), predefined("Redo"), predefined("Separator"),
                                        predefined("Cut"), predefined("Copy"), predefined("Paste"),
                                        predefined("Separator"), predefined("SelectAll")})),
           submenu("View", Json::array({predefined("Fullscreen")})),
           submenu("Window", Json::array({predefined("Minimize"), predefined("Maximize"),
                                          predefined("Separator"), predefined("CloseWindow")})),
           submenu("Help", Json::array({predefined("About")})),
       })}};
  Builder builder(args, "options", *table_, caller, nullptr);
  auto object = BW_TRY(builder.make(Kind::Menu, options));
  builder.register_all();
  return Json{{"rid", object->rid}, {"id", object->id}};
}

Result<Json> MenuService::add_items(const Args& args, const Webview& caller, std::optional<std::size_t> at) {
  auto menu = BW_TRY(object_arg(args, *table_, kContainers));
  auto value = BW_TRY(args.required_value("items"));
  // One item may come alone instead of in a list.
  Json list = value->is_array() && !(value->size() == 2 && as_u32(value->at(0)))
                  ? *value
                  : Json::array({*value});
  Builder builder(args, "items", *table_, caller, nullptr);
  std::vector<ObjectPtr> added;
  for (const Json& e : list) {
    auto item = BW_TRY(builder.entry(e));
    if (item->holds(*menu)) return std::unexpected(args.invalid("items", "a menu cannot hold itself"));
    added.push_back(std::move(item));
  }
  builder.register_all();
  auto& items = menu->items;
  std::size_t position = std::min(at.value_or(items.size()), items.size());
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
  show_menu_bars();
  return nullptr;
}

Result<Json> MenuService::append(const Args& args, const Webview& caller) { return add_items(args, caller, std::nullopt); }
Result<Json> MenuService::prepend(const Args& args, const Webview& caller) { return add_items(args, caller, 0); }
Result<Json> MenuService::insert(const Args& args, const Webview& caller) {
  auto position = BW_TRY(args.required<std::uint32_t>("position"));
  return add_items(args, caller, position);
}

Result<Json> MenuService::remove(const Args& args, const Webview&) {
  auto menu = BW_TRY(object_arg(args, *table_, kContainers));
  auto item = BW_TRY(args.required_value("item"));
  const Json& e = *item;
  auto rid = as_u32(e.is_array() && !e.empty() ? e[0] : e.is_object() ? e.value("rid", Json()) : Json());
  if (!rid) return std::unexpected(args.invalid("item", "expected [rid, kind] of a menu item"));
  auto& items = menu->items;
  auto it = std::find_if(items.begin(), items.end(), [&](const ObjectPtr& o) { return o->rid == *rid; });
  if (it == items.end()) return std::unexpected(args.invalid("item", "the item is not in this menu"));
  items.erase(it);
  show_menu_bars();
  return nullptr;
}

Result<Json> MenuService::remove_at(const Args& args, const Webview&) {
  auto menu = BW_TRY(object_arg(args, *table_, kContainers));
  auto position = BW_TRY(args.required<std::uint32_t>("position"));
  auto& items = menu->items;
  if (position >= items.size()) return nullptr;
  ObjectPtr removed = items[position];
  items.erase(items.begin() + position);
  show_menu_bars();
  return describe(*removed);
}

Result<Json> MenuService::items(const Args& args, const Webview&) {
  auto menu = BW_TRY(object_arg(args, *table_, kContainers));
  Json out = Json::array();
  for (const auto& item : menu->items) out.push_back(describe(*item));
  return out;
}

Result<Json> MenuService::get(const Args& args, const Webview&) {
  auto menu = BW_TRY(object_arg(args, *table_, kContainers));
  auto id = BW_TRY(args.required<std::string>("id"));
  auto found = menu->find(id);
  return found ? describe(*found) : Json(nullptr);
}

Result<Json> MenuService::popup(const Args& args, const Webview& caller) {
  auto menu = BW_TRY(object_arg(args, *table_, kContainers));
  auto label = BW_TRY(window_arg(args, caller, "window"));
  auto at_value = BW_TRY(args.optional_value("at"));
  std::optional<platform::PhysicalPosition> at;
  if (at_value) {
    const Json& p = *at_value;
    if (!p.is_object() || !p.value("x", Json()).is_number() || !p.value("y", Json()).is_number()) {
      return std::unexpected(args.invalid("at", "expected a position {x, y}"));
    }
    at = platform::PhysicalPosition{static_cast<std::int32_t>(p["x"].get<double>()),
                                    static_cast<std::int32_t>(p["y"].get<double>())};
  }
  platform::Window* window = surfaces_.window(label);
  if (!window) return fail("window not found");
  auto targets = std::make_shared<Targets>();
  auto shown = entries(*menu, *targets);
  window->popup_menu(std::move(shown), at, on_activate(label, targets));
  return nullptr;
}

Result<Json> MenuService::set_as_app_menu(const Args& args, const Webview&) {
  auto menu = BW_TRY(rid_arg(args, *table_, {Kind::Menu}));
  for (const std::string& label : surfaces_.window_labels()) menu_bars_[label] = menu;
  show_menu_bars();
  return nullptr;
}

Result<Json> MenuService::set_as_window_menu(const Args& args, const Webview& caller) {
  auto menu = BW_TRY(rid_arg(args, *table_, {Kind::Menu}));
  auto label = BW_TRY(window_arg(args, caller, "window"));
  if (!surfaces_.window(label)) return fail("window not found");
  menu_bars_[label] = menu;
  show_menu_bars();
  return nullptr;
}

Result<Json> MenuService::text(const Args& args, const Webview&) {
  auto item = BW_TRY(object_arg(args, *table_, kTexted));
  return item->text;
}

Result<Json> MenuService::set_text(const Args& args, const Webview&) {
  auto item = BW_TRY(object_arg(args, *table_, kTexted));
  item->text = BW_TRY(args.required<std::string>("text"));
  show_menu_bars();
  return nullptr;
}

Result<Json> MenuService::is_enabled(const Args& args, const Webview&) {
  auto item = BW_TRY(object_arg(args, *table_, kEnableable));
  return item->enabled;
}

Result<Json> MenuService::set_enabled(const Args& args, const Webview&) {
  auto item = BW_TRY(object_arg(args, *table_, kEnableable));
  item->enabled = BW_TRY(args.required<bool>("enabled"));
  show_menu_bars();
  return nullptr;
}

Result<Json> MenuService::is_checked(const Args& args, const Webview&) {
  auto item = BW_TRY(rid_arg(args, *table_, {Kind::Check}));
  return item->checked;
}

Result<Json> MenuService::set_checked(const Args& args, const Webview&) {
  auto item = BW_TRY(rid_arg(args, *table_, {Kind::Check}));
  item->checked = BW_TRY(args.required<bool>("checked"));
  show_menu_bars();
  return nullptr;
}

Result<Json> MenuService::set_accelerator(const Args& args, const Webview&) {
  auto item = object_arg(args, *table_, kWithAccelerator);
  if (!item) return std::unexpected(item.error());
  auto accelerator = args.optional<std::string>("accelerator");
  if (!accelerator) return std::unexpected(accelerator.error());
  std::optional<platform::Accelerator> parsed;
  if (*accelerator) {
    auto read = parse_accelerator(**accelerator);
    if (!read) return std::unexpected(args.invalid("accelerator", read.error().message));
    parsed = *read;
  }
  (*item)->accelerator = parsed;
  show_menu_bars();
  return nullptr;
}

Result<Json> MenuService::set_icon(const Args& args, const Webview& caller) {
  auto item = BW_TRY(object_arg(args, *table_, {Kind::Icon}));
  auto icon = BW_TRY(args.optional_value("icon"));
  if (!icon) {
    item->icon.reset();
  } else {
    Builder builder(args, "icon", *table_, caller, nullptr);
    auto fresh = BW_TRY(builder.make(Kind::Icon, Json{{"icon", *icon}}));
    item->icon = std::move(fresh->icon);
  }
  show_menu_bars();
  return nullptr;
}

Result<Json> MenuService::without_effect(const Args& args, const Webview&) {
  BW_TRY(args.required<resources::ResourceId>("rid"));
  return nullptr;
}

std::vector<platform::MenuEntry> MenuService::entries(const MenuObject& root, Targets& targets) const {
  std::vector<platform::MenuEntry> out;
  std::function<platform::MenuEntry(const ObjectPtr&, const std::shared_ptr<bridge::Channel>&)> entry =
      [&](const ObjectPtr& o, const std::shared_ptr<bridge::Channel>& inherited) {
        platform::MenuEntry e;
        auto channel = o->handler ? o->handler : inherited;
        targets[o->serial] = Target{o, channel};
        e.key = o->serial;
        e.text = o->text;
        e.enabled = o->enabled;
        switch (o->kind) {
          case Kind::Menu:
          case Kind::Submenu:
            e.type = platform::MenuEntry::Type::Submenu;
            for (const auto& child : o->items) e.children.push_back(entry(child, channel));
            break;
          case Kind::Check:
            e.type = platform::MenuEntry::Type::Check;
            e.checked = o->checked;
            break;
          case Kind::Icon:
            e.icon = o->icon;
            break;
          case Kind::Predefined:
            if (o->predefined == Predefined::Separator) e.type = platform::MenuEntry::Type::Separator;
            break;
          case Kind::MenuItem:
            break;
        }
        e.accelerator = o->accelerator;
        return e;
      };
  for (const auto& item : root.items) out.push_back(entry(item, root.handler));
  return out;
}

// Binds the window label and the target map to a callback for one native menu, so that an
// activation knows where it came from. It holds a bare `this`, so the service must outlive the
// menus it shows.
platform::MenuActivated MenuService::on_activate(std::string window, std::shared_ptr<Targets> targets) {
  // The native menu is still inside its signal when this runs; what the item
  // does (which may rebuild or close that very menu) comes after, from the loop.
  return [this, window = std::move(window), targets](std::uint64_t key) {
    // The posted task has its own reference to the map. A rebuild during activate() replaces the
    // bar and its callback, yet the map being read stays alive.
    platform::post_to_ui([this, window, targets, key] { activate(window, *targets, key); });
  };
}

// Windows receive a snapshot of the tree, so commands that change an object call this to make the
// change visible. Each bar is rebuilt in full, whether or not the changed object is in it; a popup
// already open is not touched.
void MenuService::show_menu_bars() {
  for (auto it = menu_bars_.begin(); it != menu_bars_.end();) {
    platform::Window* window = surfaces_.window(it->first);
    if (!window) {
      // A window that has closed loses its entry here. erase() returns the next position, so `it`
      // is moved on just in the other branch.
      it = menu_bars_.erase(it);
      continue;
    }
    // A new map for each window, since entries() describes the tree as it is now and old keys
    // should not linger.
    auto targets = std::make_shared<Targets>();
    auto shown = entries(*it->second, *targets);
    window->set_menu_bar(std::move(shown), on_activate(it->first, targets));
    ++it;
  }
}

// Runs after the native signal has ended, so the item or the window may have gone in between; an
// unknown key or a dead object is passed over.
void MenuService::activate(const std::string& window, const Targets& targets, std::uint64_t key) {
  auto it = targets.find(key);
  if (it == targets.end()) return;
  ObjectPtr object = it->second.object.lock();
  if (!object) return;
  // Predefined items act here and send nothing, even when they have or inherit a handler.
  if (object->kind == Kind::Predefined) return run_predefined(window, *object);
  if (object->kind == Kind::Check) {
    // Flipped on the object first and then shown in the bars, so windows that share the item
    // agree. The page is told last and reads the new state if it asks.
    object->checked = !object->checked;
    show_menu_bars();
  }
  if (it->second.channel) (void)it->second.channel->send(Json(object->id));  // a gone page hears nothing
}

void MenuService::run_predefined(const std::string& label, const MenuObject& item) {
  // May be null when the window closed before the posted task ran, so the window actions below
  // test it.
  platform::Window* window = surfaces_.window(label);
  auto edit = [&](platform::EditingCommand command) {
    // Sends the command to each webview in the window, not to a focused one alone.
    for (const surfaces::Surfaces::WebviewEntry& e : surfaces_.webviews()) {
      if (e.window_label != label) continue;
      if (platform::WebView* view = surfaces_.webview(e.label)) view->run_editing_command(command);
    }
  };
  switch (item.predefined) {
    case Predefined::Copy: return edit(platform::EditingCommand::Copy);
    case Predefined::Cut: return edit(platform::EditingCommand::Cut);
    case Predefined::Paste: return edit(platform::EditingCommand::Paste);
    case Predefined::SelectAll: return edit(platform::EditingCommand::SelectAll);
    case Predefined::Undo: return edit(platform::EditingCommand::Undo);
    case Predefined::Redo: return edit(platform::EditingCommand::Redo);
    case Predefined::Minimize:
      if (window) window->set_minimized(true);
      return;
    case Predefined::Maximize:
      // Works as a toggle, and leaves a window that cannot be resized as it is.
      if (window && window->is_resizable()) window->set_maximized(!window->is_maximized());
      return;
    case Predefined::Fullscreen:
      if (window) window->set_fullscreen(!window->is_fullscreen());
      return;
    case Predefined::CloseWindow:
      // Asks the window to close, the same call for the item in any menu of that window.
      if (window) window->request_close();
      return;
    case Predefined::Quit:
      if (quit_) quit_();
      return;
    case Predefined::About:
      if (window) {
        // Works on a copy, because the item is const and the link callback belongs to this
        // showing. An item without details gets an empty record.
        platform::AboutInfo about = item.about.value_or(platform::AboutInfo{});
        // Copies the function instead of holding `this`, so the dialog can stay open without
        // relying on the service.
        about.open_link = [open = open_link_](const std::string& uri) {
          if (open) open(uri);
        };
        window->show_about(about);
      }
      return;
    // Accepted by name and shown, but they do nothing when activated. Listing them instead of a
    // default lets a compiler warn when a new value has no case.
    case Predefined::Separator:
    case Predefined::Hide:
    case Predefined::HideOthers:
    case Predefined::ShowAll:
    case Predefined::Services:
      return;
  }
}

}  // namespace bw::services::menu
