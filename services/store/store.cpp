#include "services/store/store.hpp"

#include "services/store/store_file.hpp"

namespace bw::services::store {
namespace {

Json::object_t& members(Json& object) { return object.get_ref<Json::object_t&>(); }
const Json::object_t& members(const Json& object) { return object.get_ref<const Json::object_t&>(); }

}  // namespace

std::optional<ResourceId> StoreRegistry::handle_for(std::string_view path) const {
  std::shared_lock lock(mutex_);
  auto it = handles_.find(path);
  if (it == handles_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, ResourceId>> StoreRegistry::entries() const {
  std::shared_lock lock(mutex_);
  return {handles_.begin(), handles_.end()};
}

void StoreRegistry::forget(std::string_view path, ResourceId rid) {
  std::unique_lock lock(mutex_);
  auto it = handles_.find(path);
  if (it != handles_.end() && it->second == rid) handles_.erase(it);
}

void PathGate::enter() {
  std::lock_guard lock(mutex);
  ++alive;
}

void PathGate::leave() {
  std::lock_guard lock(mutex);
  if (--alive == 0) released.notify_all();
}

void PathGate::wait_until_none_alive() {
  std::unique_lock lock(mutex);
  released.wait(lock, [this] { return alive == 0; });
}

std::shared_ptr<PathGate> StoreContext::gate(const std::string& path) {
  std::lock_guard lock(gates_mutex_);
  auto& gate = gates_[path];
  if (!gate) gate = std::make_shared<PathGate>();
  return gate;
}

Result<std::string> read_store_file(const Store::Place& place) {
  return place.confined ? read_confined(*place.confined) : read_file(place.path);
}

Store::Store(std::shared_ptr<StoreContext> context, Place place, Json cache, std::optional<Json> defaults,
             AutoSave auto_save)
    : context_(std::move(context)),
      place_(std::move(place)),
      gate_(context_->gate(place_.path)),
      defaults_(std::move(defaults)),
      auto_save_(auto_save),
      cache_(std::move(cache)) {
  gate_->enter();
}

Store::~Store() {
  std::optional<SaveTimers::Id> timer;
  {
    std::lock_guard lock(timer_mutex_);
    timer = std::exchange(pending_, std::nullopt);
  }
  if (timer) context_->timers->cancel(*timer);
  (void)write_file();  // nobody is left to tell about a failure here
  gate_->leave();
}

std::pair<Json, bool> Store::get(std::string_view key) const {
  std::lock_guard lock(cache_mutex_);
  const auto& map = members(cache_);
  auto it = map.find(key);
  if (it == map.end()) return {nullptr, false};
  return {it->second, true};
}

bool Store::has(std::string_view key) const {
  std::lock_guard lock(cache_mutex_);
  return members(cache_).contains(key);
}

Json Store::keys() const {
  std::lock_guard lock(cache_mutex_);
  Json out = Json::array();
  for (const auto& [key, value] : members(cache_)) out.push_back(key);
  return out;
}

Json Store::values() const {
  std::lock_guard lock(cache_mutex_);
  Json out = Json::array();
  for (const auto& [key, value] : members(cache_)) out.push_back(value);
  return out;
}

Json Store::entries() const {
  std::lock_guard lock(cache_mutex_);
  Json out = Json::array();
  for (const auto& [key, value] : members(cache_)) out.push_back(Json::array({key, value}));
  return out;
}

std::size_t Store::length() const {
  std::lock_guard lock(cache_mutex_);
  return members(cache_).size();
}

void Store::set(std::string key, Json value) {
  const auto rid = context_->registry.handle_for(place_.path);
  {
    std::lock_guard lock(cache_mutex_);
    auto [it, inserted] = members(cache_).insert_or_assign(std::move(key), std::move(value));
    queue_change(rid, it->first, &it->second);
  }
  emit_queued();
  trigger_auto_save();
}

bool Store::remove(std::string_view key) {
  const auto rid = context_->registry.handle_for(place_.path);
  {
    std::lock_guard lock(cache_mutex_);
    auto& map = members(cache_);
    auto it = map.find(key);
    if (it == map.end()) return false;
    map.erase(it);
    queue_change(rid, key, nullptr);
  }
  emit_queued();
  trigger_auto_save();
  return true;
}

void Store::clear() {
  const auto rid = context_->registry.handle_for(place_.path);
  {
    std::lock_guard lock(cache_mutex_);
    Json removed = std::exchange(cache_, Json::object());
    for (const auto& [key, value] : members(removed)) queue_change(rid, key, nullptr);
  }
  emit_queued();
  trigger_auto_save();
}

void Store::reset() {
  if (!defaults_) return clear();
  const auto rid = context_->registry.handle_for(place_.path);
  {
    std::lock_guard lock(cache_mutex_);
    const auto& cache = members(cache_);
    const auto& defaults = members(*defaults_);
    for (const auto& [key, value] : cache) {
      auto d = defaults.find(key);
      if (d == defaults.end()) queue_change(rid, key, nullptr);
      else if (d->second != value) queue_change(rid, key, &d->second);
    }
    for (const auto& [key, value] : defaults) {
      if (!cache.contains(key)) queue_change(rid, key, &value);
    }
    cache_ = *defaults_;
  }
  emit_queued();
  trigger_auto_save();
}

Result<void> Store::reload(ReloadMode mode) {
  std::lock_guard file_lock(file_mutex_);  // never a half-written file
  auto text = BW_TRY(read_store_file(place_));
  auto data = BW_TRY(deserialize_store(text));
  std::lock_guard lock(cache_mutex_);
  if (mode == ReloadMode::FileReplacesCache) {
    cache_ = std::move(data);
  } else {
    auto& cache = members(cache_);
    for (auto& [key, value] : members(data)) cache.insert_or_assign(key, std::move(value));
  }
  return {};
}

Result<void> Store::save() {
  std::optional<SaveTimers::Id> timer;
  {
    std::lock_guard lock(timer_mutex_);
    timer = std::exchange(pending_, std::nullopt);
  }
  if (timer) context_->timers->cancel(*timer);
  return write_file();
}

void Store::on_close(ResourceId rid) { context_->registry.forget(place_.path, rid); }

bool Store::serves(const bridge::CallOrigin& caller) const {
  if (caller.kind == bridge::OriginKind::Local) return true;
  auto name = origin_folder_name(caller);
  return name && !place_.owner.empty() && *name == place_.owner;
}

bool Store::save_pending() const {
  std::lock_guard lock(timer_mutex_);
  return pending_.has_value();
}

void Store::queue_change(std::optional<ResourceId> rid, std::string_view key, const Json* value) {
  if (!context_->emit) return;
  // Written by hand so the members keep this order; a Json object would sort them.
  std::string payload = "{\"path\":";
  // A path or key that is not valid UTF-8 cannot be announced; the change stands.
  if (!append_json_string(payload, place_.path)) return;
  payload += ",\"resourceId\":";
  payload += rid ? std::to_string(*rid) : "null";
  payload += ",\"key\":";
  if (!append_json_string(payload, key)) return;
  payload += ",\"value\":";
  if (value) {
    if (!append_json(payload, *value, JsonLayout::Compact)) return;
  } else {
    payload += "null";
  }
  payload += value ? ",\"exists\":true}" : ",\"exists\":false}";
  outbox_.push_back(std::move(payload));
}

void Store::emit_queued() {
  // Whoever holds the emit lock sends everything queued so far, its own events
  // and those of changes that came after; a change returns only once its own
  // events are out.
  std::lock_guard emitting(emit_mutex_);
  for (;;) {
    std::deque<std::string> batch;
    {
      std::lock_guard lock(cache_mutex_);
      batch.swap(outbox_);
    }
    if (batch.empty()) return;
    for (const std::string& payload : batch) {
      (void)context_->emit(kChangeEvent, payload);  // a failed emission does not undo the change
    }
  }
}

void Store::trigger_auto_save() {
  if (!auto_save_) return;
  if (auto_save_->count() == 0) {
    (void)save();  // auto-save failures are not reported; `save` and the exit hook report theirs
    return;
  }
  std::lock_guard lock(timer_mutex_);
  if (pending_ && context_->timers->restart(*pending_)) return;
  pending_ = context_->timers->start(*auto_save_, [weak = weak_from_this()](SaveTimers::Id id) {
    if (auto self = weak.lock()) self->on_timer(id);
  });
}

void Store::on_timer(SaveTimers::Id id) {
  {
    std::lock_guard lock(timer_mutex_);
    // Another id means a save took this timer over (and wrote) or a newer timer
    // replaced it (and will write); either way this one has nothing left to do.
    if (pending_ != id) return;
    pending_.reset();
  }
  (void)write_file();  // auto-save failures are not reported
}

Result<void> Store::write_file() {
  // The file lock orders the saves of this store: a snapshot taken later is
  // written later. The cache lock is held only for the snapshot.
  std::lock_guard file_lock(file_mutex_);
  std::string text;
  {
    std::lock_guard lock(cache_mutex_);
    text = BW_TRY(serialize_store(cache_));
  }
  auto written = place_.confined ? replace_confined(*place_.confined, text) : replace_file(place_.path, text);
  if (!written) return written;
  if (context_->on_write) context_->on_write(place_.path);
  return {};
}

}  // namespace bw::services::store
