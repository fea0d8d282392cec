#include "services/store/store_service.hpp"

#include <fmt/format.h>
#include <limits>

#include "base/log.hpp"
#include "platform/folders.hpp"
#include "services/store/store_file.hpp"
#include "services/store/store_folder.hpp"

namespace bw::services::store {
namespace {

using bridge::Args;
using bridge::command;

Result<std::shared_ptr<Store>> store_argument(StoreService& self, const Args& args) {
  auto rid = BW_TRY(args.required<ResourceId>("rid"));
  return self.store(args.call().origin, rid);
}

// `value` may be any JSON value, so a member that is present with null is a
// value; only an absent member is missing.
Result<Json> value_argument(const Args& args) {
  auto value = BW_TRY(args.optional_value("value"));
  if (value) return *value;
  const Json& body = std::get<Json>(args.call().body);  // a bytes body failed above
  if (body.is_object() && body.contains("value")) return nullptr;
  return std::unexpected(args.invalid("value", fmt::format("command {} missing required key value", args.command())));
}

Result<Json> load(StoreService& self, const Args& args) {
  auto path = BW_TRY(args.required<std::string>("path"));
  auto options = BW_TRY(parse_load_options(args));
  return BW_TRY(self.load(args.call().origin, path, options));
}

Result<Json> get_store(StoreService& self, const Args& args) {
  auto path = BW_TRY(args.required<std::string>("path"));
  auto rid = BW_TRY(self.get_store(args.call().origin, path));
  return rid ? Json(*rid) : Json(nullptr);
}

Result<Json> set(StoreService& self, const Args& args) {
  auto store = BW_TRY(store_argument(self, args));
  auto key = BW_TRY(args.required<std::string>("key"));
  auto value = BW_TRY(value_argument(args));
  store->set(std::move(key), std::move(value));
  return nullptr;
}

// The commands that take `rid` and `key`.
template <typename Answer>
Result<Json> with_key(StoreService& self, const Args& args, Answer answer) {
  auto store = BW_TRY(store_argument(self, args));
  auto key = BW_TRY(args.required<std::string>("key"));
  return answer(*store, key);
}

Result<Json> get(StoreService& self, const Args& args) {
  return with_key(self, args, [](Store& store, const std::string& key) {
    auto [value, exists] = store.get(key);
    // The flag lets a page tell a stored null, answered as [null, true], from a missing key, whose
    // second element is false.
    return Json::array({std::move(value), exists});
  });
}

Result<Json> has(StoreService& self, const Args& args) {
  return with_key(self, args, [](Store& store, const std::string& key) { return Json(store.has(key)); });
}

// Bound to the command name "delete", which is a C++ keyword and so cannot name the function.
Result<Json> remove(StoreService& self, const Args& args) {
  return with_key(self, args, [](Store& store, const std::string& key) { return Json(store.remove(key)); });
}

// The commands that take only `rid`.
template <typename Answer>
Result<Json> with_store(StoreService& self, const Args& args, Answer answer) {
  auto store = BW_TRY(store_argument(self, args));
  return answer(*store);
}

Result<Json> clear(StoreService& self, const Args& args) {
  // The comma runs the change first and then makes null the answer; it also gives the lambda the
  // type Json.
  return with_store(self, args, [](Store& store) { return store.clear(), Json(nullptr); });
}

Result<Json> reset(StoreService& self, const Args& args) {
  return with_store(self, args, [](Store& store) { return store.reset(), Json(nullptr); });
}

Result<Json> keys(StoreService& self, const Args& args) {
  return with_store(self, args, [](Store& store) { return store.keys(); });
}

Result<Json> values(StoreService& self, const Args& args) {
  return with_store(self, args, [](Store& store) { return store.values(); });
}

Result<Json> entries(StoreService& self, const Args& args) {
  return with_store(self, args, [](Store& store) { return store.entries(); });
}

Result<Json> length(StoreService& self, const Args& args) {
  return with_store(self, args, [](Store& store) { return Json(store.length()); });
}

Result<Json> save(StoreService& self, const Args& args) {
  return with_store(self, args, [](Store& store) -> Result<Json> {
    BW_TRY(store.save());
    return nullptr;
  });
}

Result<Json> reload(StoreService& self, const Args& args) {
  auto store = BW_TRY(store_argument(self, args));
  auto ignore_defaults = BW_TRY(args.optional<bool>("ignoreDefaults"));
  auto mode = ignore_defaults.value_or(false) ? Store::ReloadMode::FileReplacesCache
                                               : Store::ReloadMode::FileOverCache;
  BW_TRY(store->reload(mode));
  return nullptr;
}

// The strings are the names that pages call. The table has static storage, so the span that
// commands() hands out stays valid after the service is gone.
constexpr bridge::Command kStoreCommands[] = {
    command<&load>("load"),       command<&get_store>("get_store"),
    command<&set>("set"),         command<&get>("get"),
    command<&has>("has"),         command<&remove>("delete"),
    command<&clear>("clear"),     command<&reset>("reset"),
    command<&keys>("keys"),       command<&values>("values"),
    command<&entries>("entries"), command<&length>("length"),
    command<&reload>("reload"),   command<&save>("save"),
};

}  // namespace

Result<LoadOptions> parse_load_options(const Args& args) {
  LoadOptions out;
  auto raw = BW_TRY(args.optional_value("options"));
  if (!raw) return out;
  const Json& options = *raw;
  auto refuse = [&](std::string_view reason) { return std::unexpected(args.invalid("options", reason)); };
  if (!options.is_object()) return refuse(bridge::json_type_message(options, "a map"));
  auto member = [&](std::string_view name) -> const Json* {
    auto it = options.find(name);
    return it == options.end() || it->is_null() ? nullptr : &*it;
  };

  if (const Json* defaults = member("defaults")) {
    if (!defaults->is_object()) return refuse(bridge::json_type_message(*defaults, "a map"));
    out.defaults = *defaults;
  }
  if (const Json* auto_save = member("autoSave")) {
    if (auto_save->is_boolean()) {
      out.auto_save = auto_save->get<bool>() ? AutoSave(kDefaultAutoSaveDelay) : std::nullopt;
    } else if (auto delay = json_integer<std::uint64_t>(*auto_save)) {
      // A longer delay than the clock holds waits as long as it can.
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
      out.auto_save = std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(*delay, kMax)));
    } else {
      return refuse("data did not match any variant of untagged enum AutoSave");
    }
  }
  std::optional<std::string> names[2];
  const char* name_keys[2] = {"serializeFnName", "deserializeFnName"};
  for (int i = 0; i < 2; ++i) {
    if (const Json* name = member(name_keys[i])) {
      if (!name->is_string()) return refuse(bridge::json_type_message(*name, "a string"));
      names[i] = name->get<std::string>();
    }
  }
  for (auto [key, flag] : {std::pair{"createNew", &out.create_new}, std::pair{"overrideDefaults", &out.override_defaults}}) {
    if (const Json* value = member(key)) {
      if (!value->is_boolean()) return refuse(bridge::json_type_message(*value, "a boolean"));
      *flag = value->get<bool>();
    }
  }
  // No named formats are registered: every store uses the JSON file format.
  if (names[0]) return fail(fmt::format("Serialize Function \"{}\" not found", *names[0]));
  if (names[1]) return fail(fmt::format("Deserialize Function \"{}\" not found", *names[1]));
  return out;
}

StoreService::StoreService(Deps deps)
    : resources_(std::move(deps.resources)),
      resolve_path_(std::move(deps.resolve_path)),
      log_error_(std::move(deps.log_error)),
      context_(std::make_shared<StoreContext>()) {
  context_->emit = std::move(deps.emit);
  context_->timers = deps.timers ? std::move(deps.timers) : std::make_shared<TimerThread>();
  context_->on_write = std::move(deps.on_write);
  if (!log_error_) {
    log_error_ = &log::to_stderr;
  }
}

std::span<const bridge::Command> StoreService::commands() const { return kStoreCommands; }

void StoreService::on_run_event(const bridge::RunEvent& event) {
  if (event.kind == bridge::RunEvent::Kind::Exit) save_all();
}

Result<Store::Place> StoreService::place(const bridge::CallOrigin& caller, std::string_view requested) const {
  if (caller.kind == bridge::OriginKind::Local) {
    auto resolved = BW_TRY(resolve_path_(requested));
    return Store::Place{std::move(resolved), {}, std::nullopt};
  }
  auto owner = BW_TRY(origin_folder_name(caller));
  const auto flavour = platform::system_path_flavour();
  auto names = BW_TRY(remote_store_names(requested, flavour));
  auto stores = BW_TRY(resolve_path_(kRemoteStoresFolder));
  ConfinedPath confined{joined_path({std::move(stores), {owner}}, flavour), std::move(names)};
  std::string path = joined_path(confined, flavour);
  return Store::Place{std::move(path), std::move(owner), std::move(confined)};
}

Result<ResourceId> StoreService::load(const bridge::CallOrigin& caller, std::string_view requested,
                                      const LoadOptions& options) {
  auto found = BW_TRY(place(caller, requested));
  if (found.confined) {
    BW_TRY(check_confined(*found.confined));
  }
  const std::string path = found.path;
  auto& registry = context_->registry;
  // The live store registered for the path: its handle, or the refusal when it
  // is not the caller's to use (or to replace).
  auto open_store = [&](ResourceId rid) -> std::optional<Result<ResourceId>> {
    auto store = resources_->get<Store>(rid);
    if (!store) return std::nullopt;
    if (!(*store)->serves(caller)) return fail(std::string(kForeignStoreRefusal));
    return rid;
  };
  if (auto rid = registry.handle_for(path)) {
    if (auto open = open_store(*rid); open && (!options.create_new || !*open)) return *open;
  }

  // One load at a time opens or replaces this path's store, and only once every
  // store of the path that was closed or replaced has made its release save:
  // the file read below is then the last save, and no stale store writes after
  // the new one.
  const auto gate = context_->gate(path);
  std::lock_guard path_lock(gate->load_mutex);
  {
    // Stores looked up under the lock are let go only after it: the release of
    // a store saves it, which must not happen under the registry's lock.
    std::shared_ptr<Store> replaced;
    std::unique_lock lock(registry.mutex_);
    auto it = registry.handles_.find(path);
    if (it != registry.handles_.end()) {
      auto open = open_store(it->second);
      if (open && !*open) return *open;
      if (options.create_new) {
        if (auto old = resources_->take<Store>(it->second)) replaced = std::move(*old);
        registry.handles_.erase(it);
      } else if (open) {
        return *open;  // another load of this file finished first
      }
    }
  }
  gate->wait_until_none_alive();

  // The new store is built without the registry lock, so that reading a large
  // file holds up no other store's changes.
  Json cache = options.defaults.value_or(Json::object());
  if (!options.create_new) {
    // A missing, unreadable or malformed file leaves the defaults; the first
    // save writes over it.
    if (auto text = read_store_file(found)) {
      if (auto data = deserialize_store(*text)) {
        if (options.override_defaults || cache.empty()) {
          cache = std::move(*data);
        } else {
          auto& members = cache.get_ref<Json::object_t&>();
          for (auto& [key, value] : data->get_ref<Json::object_t&>()) members.insert_or_assign(key, std::move(value));
        }
      }
    }
  }
  auto store = std::make_shared<Store>(context_, std::move(found), std::move(cache), options.defaults,
                                       options.auto_save);

  std::unique_lock lock(registry.mutex_);
  ResourceId rid = resources_->add(store);
  registry.handles_.insert_or_assign(path, rid);
  return rid;
}

Result<std::optional<ResourceId>> StoreService::get_store(const bridge::CallOrigin& caller,
                                                          std::string_view requested) const {
  auto found = BW_TRY(place(caller, requested));
  auto rid = context_->registry.handle_for(found.path);
  // As the store rule has it, the handle is not tested for being live; but a
  // live store that is not the caller's stays unnamed.
  if (rid) {
    if (auto store = resources_->get<Store>(*rid); store && !(*store)->serves(caller)) return std::nullopt;
  }
  return rid;
}

Result<std::shared_ptr<Store>> StoreService::store(const bridge::CallOrigin& caller, ResourceId rid) const {
  return resources_->get<Store>(rid, caller);
}

// A handle whose store is gone is skipped, and a failed save is logged without stopping the loop,
// so one bad file does not cost the other stores their save.
void StoreService::save_all() {
  for (const auto& [path, rid] : context_->registry.entries()) {
    auto store = resources_->get<Store>(rid);
    if (!store) continue;
    if (auto saved = (*store)->save(); !saved) {
      log_error_(fmt::format("failed to save store {} with error {}", path, saved.error().message));
    }
  }
}

}  // namespace bw::services::store
