#pragma once
// The run's table of native objects held for pages (open stores, images, menus),
// each under a random resource id (`rid`).
//
// Threads: any thread. One mutex guards the map; it is held only while an entry
// is inserted, looked up or removed, never while an object's hooks run or while
// an object is destroyed, so objects may take their own locks in those hooks.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include <unordered_map>

#include "base/result.hpp"
#include "bridge/call.hpp"

namespace bw::services::resources {

using ResourceId = std::uint32_t;

// A kind of object that the table can hold. Kinds are told apart by their
// dynamic type, so a new kind only derives from Resource.
class Resource {
 public:
  virtual ~Resource() = default;
  // Called once, on the thread that closed it, after the entry left the table and
  // before the table drops its reference. The object may still be in use by calls
  // that looked it up earlier; it is released when the last of them lets go.
  virtual void on_close(ResourceId) {}
  // Whether a call of `caller` may use or close this object; refused, its id
  // reads as invalid to the caller. Objects that any page may use keep this.
  // Runs under the table's lock: it must take no lock and call nothing back.
  [[nodiscard]] virtual bool serves(const bridge::CallOrigin& /*caller*/) const { return true; }
};

// "The resource id N is invalid."
[[nodiscard]] Error invalid_resource_id(ResourceId rid);

class ResourceTable {
 public:
  using IdSource = std::function<ResourceId()>;

  // `next_id` draws candidate ids; the default is the system's random source.
  explicit ResourceTable(IdSource next_id = nullptr);
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

  // Stores `object` under a fresh id, drawn again while it equals one in use.
  // An object made for the page of web view `owner` is closed by
  // close_owned_by() when that web view goes away.
  [[nodiscard]] ResourceId add(std::shared_ptr<Resource> object, std::string owner = {});

  // Closes every entry added for `owner`, as close() does.
  void close_owned_by(std::string_view owner);

  // The object under `rid` if it is of kind T; otherwise the invalid-id error.
  template <typename T>
  [[nodiscard]] Result<std::shared_ptr<T>> get(ResourceId rid) const {
    auto found = std::dynamic_pointer_cast<T>(find(rid));
    if (!found) return std::unexpected(invalid_resource_id(rid));
    return found;
  }

  // Removes the entry of kind T under `rid` and returns it, without running its
  // close hook; used when an owner replaces its own object.
  template <typename T>
  [[nodiscard]] Result<std::shared_ptr<T>> take(ResourceId rid) {
    auto found = std::dynamic_pointer_cast<T>(take_if(rid, [](const Resource& r) {
      return dynamic_cast<const T*>(&r) != nullptr;
    }));
    if (!found) return std::unexpected(invalid_resource_id(rid));
    return found;
  }

  // The object under `rid` if it is of kind T and serves `caller`; otherwise the
  // invalid-id error.
  template <typename T>
  [[nodiscard]] Result<std::shared_ptr<T>> get(ResourceId rid, const bridge::CallOrigin& caller) const {
    auto found = get<T>(rid);
    if (found && !(*found)->serves(caller)) return std::unexpected(invalid_resource_id(rid));
    return found;
  }

  // Removes the entry of any kind under `rid`, runs its close hook and drops the
  // table's reference.
  [[nodiscard]] Result<void> close(ResourceId rid);
  // The same, for a page's call: an object that does not serve `caller` stays
  // and its id reads as invalid.
  [[nodiscard]] Result<void> close(ResourceId rid, const bridge::CallOrigin& caller);

  [[nodiscard]] std::size_t size() const;

 private:
  std::shared_ptr<Resource> find(ResourceId rid) const;
  std::shared_ptr<Resource> take_if(ResourceId rid,
                                    const std::function<bool(const Resource&)>& wanted);
  Result<void> close_taken(ResourceId rid, std::shared_ptr<Resource> object);

  IdSource next_id_;
  mutable std::mutex mutex_;  // guards entries_ and owners_
  std::unordered_map<ResourceId, std::shared_ptr<Resource>> entries_;
  std::unordered_map<ResourceId, std::string> owners_;  // entries added for a web view
};

}  // namespace bw::services::resources
