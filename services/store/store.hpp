#pragma once
// One open store: a cache of JSON values under string keys, backed by one file,
// with change events and a debounced save.
//
// Threads: any thread. Locks, and the order that keeps them free of cycles:
//   - StoreRegistry::mutex_ (shared for lookups, exclusive for updates) is never
//     held while a store lock is taken: a change reads its `resourceId` before it
//     locks the cache, and the exit hook copies the registry's entries before it
//     saves. The only lock taken under it is the resource table's, a leaf.
//   - Store::cache_mutex_ guards the cache and the file. Under it a change emits
//     its events (so events go out in the order of the changes) and a save writes
//     the file (so saves land in the order of the states they write). The emitter
//     must not call back into the store.
//   - Store::timer_mutex_ guards the pending-save timer. It is never held
//     together with the cache lock: the auto-save trigger runs after a change has
//     released the cache lock, and a save cancels its timer before it takes the
//     cache lock. SaveTimers' own lock is a leaf under it.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "services/resources/resource_table.hpp"
#include "services/store/save_timers.hpp"

namespace bw::services::store {

using resources::ResourceId;

inline constexpr std::string_view kChangeEvent = "store://change";
inline constexpr std::chrono::milliseconds kDefaultAutoSaveDelay{100};

// The auto-save delay; nullopt turns auto-save off, zero saves after each change.
using AutoSave = std::optional<std::chrono::milliseconds>;

// Sends an event to every listener. `payload_json` is JSON text whose members
// keep the order in which the store wrote them.
using ChangeEmitter = std::function<Result<void>(std::string_view event, std::string_view payload_json)>;

// Told the resolved path after each successful write of a store's file.
using WriteObserver = std::function<void(const std::string& path)>;

// Which store is open for which resolved path (paths compared as exact strings).
// Threads: any thread; `mutex_` guards `handles_`.
class StoreRegistry {
 public:
  [[nodiscard]] std::optional<ResourceId> handle_for(std::string_view path) const;
  [[nodiscard]] std::vector<std::pair<std::string, ResourceId>> entries() const;
  // Removes the entry of `path` if it still names `rid`.
  void forget(std::string_view path, ResourceId rid);

 private:
  friend class StoreService;  // updates entries together with the resource table
  mutable std::shared_mutex mutex_;
  std::map<std::string, ResourceId, std::less<>> handles_;
};

// What the stores of one service share. Outlives the service while a store does.
struct StoreContext {
  StoreRegistry registry;
  ChangeEmitter emit;
  std::shared_ptr<SaveTimers> timers;
  WriteObserver on_write;
};

class Store final : public resources::Resource, public std::enable_shared_from_this<Store> {
 public:
  // `cache` and `defaults`, when given, are JSON objects.
  Store(std::shared_ptr<StoreContext> context, std::string path, Json cache,
        std::optional<Json> defaults, AutoSave auto_save);
  // The release of a store: a waiting timer is cancelled and the cache is saved
  // at once; a failure is dropped.
  ~Store() override;

  [[nodiscard]] const std::string& path() const { return path_; }

  // Reads. The cache is kept with its keys in ascending byte order, which is the
  // order of keys(), values(), entries() and of the members in the file.
  [[nodiscard]] std::pair<Json, bool> get(std::string_view key) const;  // (value or null, exists)
  [[nodiscard]] bool has(std::string_view key) const;
  [[nodiscard]] Json keys() const;
  [[nodiscard]] Json values() const;
  [[nodiscard]] Json entries() const;
  [[nodiscard]] std::size_t length() const;

  // Changes: each emits its change events and then runs the auto-save trigger.
  void set(std::string key, Json value);
  bool remove(std::string_view key);  // true when the key existed
  void clear();
  void reset();

  enum class ReloadMode {
    FileOverCache,      // the file's keys are written over the cache; cache-only keys stay
    FileReplacesCache,  // the cache becomes the file's content
  };
  // Reads the file again; failures leave the cache unchanged. No events, no save.
  [[nodiscard]] Result<void> reload(ReloadMode mode);
  // Cancels a waiting timer and writes the file now.
  [[nodiscard]] Result<void> save();

  // resources::Resource: closing through the table also ends the registry entry.
  void on_close(ResourceId rid) override;

  // For a store that was built but never handed out: its release writes nothing.
  void discard() { save_on_release_.store(false); }

  [[nodiscard]] bool save_pending() const;

 private:
  void emit_change(std::optional<ResourceId> rid, std::string_view key, const Json* value);
  void trigger_auto_save();
  void on_timer(SaveTimers::Id id);
  [[nodiscard]] Result<void> write_file();  // caller holds cache_mutex_

  const std::shared_ptr<StoreContext> context_;
  const std::string path_;
  const std::optional<Json> defaults_;
  const AutoSave auto_save_;
  std::atomic<bool> save_on_release_{true};

  mutable std::mutex cache_mutex_;  // guards cache_ and the file
  Json cache_;

  mutable std::mutex timer_mutex_;  // guards pending_
  std::optional<SaveTimers::Id> pending_;
};

}  // namespace bw::services::store
