#include "services/resources/resource_table.hpp"

#include <fmt/format.h>

#include "base/random.hpp"

namespace bw::services::resources {

Error invalid_resource_id(ResourceId rid) {
  return Error{fmt::format("The resource id {} is invalid.", rid)};
}

// An empty function falls back to the random source.
ResourceTable::ResourceTable(IdSource next_id)
    : next_id_(next_id ? std::move(next_id) : IdSource(&bw::random_u32)) {}

ResourceId ResourceTable::add(std::shared_ptr<Resource> object, std::string owner) {
  std::lock_guard lock(mutex_);
  // Runs with the mutex held, so the id source must not call this table.
  ResourceId rid = next_id_();
  while (entries_.contains(rid)) rid = next_id_();
  entries_.emplace(rid, std::move(object));
  if (!owner.empty()) owners_.emplace(rid, std::move(owner));
  return rid;
}

void ResourceTable::close_owned_by(std::string_view owner) {
  std::vector<std::pair<ResourceId, std::shared_ptr<Resource>>> taken;
  {
    std::lock_guard lock(mutex_);
    for (auto it = owners_.begin(); it != owners_.end();) {
      if (it->second != owner) {
        ++it;
        continue;
      }
      auto entry = entries_.find(it->first);
      if (entry != entries_.end()) {
        taken.emplace_back(it->first, std::move(entry->second));
        entries_.erase(entry);
      }
      it = owners_.erase(it);
    }
  }
  // Hooks and destructors run outside the lock, as in close().
  for (auto& [rid, object] : taken) object->on_close(rid);
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  // The returned copy keeps the object alive even if another thread closes the id meanwhile.
  return it == entries_.end() ? nullptr : it->second;
}

std::shared_ptr<Resource> ResourceTable::take_if(
    ResourceId rid, const std::function<bool(const Resource&)>& wanted) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  // `wanted` runs under the lock; a refusal leaves the entry in place.
  if (it == entries_.end() || !wanted(*it->second)) return nullptr;
  auto object = std::move(it->second);
  entries_.erase(it);
  // Without this, a later object given the same id could be closed with the old owner.
  owners_.erase(rid);
  return object;
}

Result<void> ResourceTable::close(ResourceId rid) {
  return close_taken(rid, take_if(rid, [](const Resource&) { return true; }));
}

Result<void> ResourceTable::close(ResourceId rid, const bridge::CallOrigin& caller) {
  return close_taken(rid, take_if(rid, [&](const Resource& r) { return r.serves(caller); }));
}

Result<void> ResourceTable::close_taken(ResourceId rid, std::shared_ptr<Resource> object) {
  if (!object) return std::unexpected(invalid_resource_id(rid));
  object->on_close(rid);
  // `object` is released here, outside the table's lock: its destructor may save
  // a file or take other locks.
  return {};
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace bw::services::resources
