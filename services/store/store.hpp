#pragma once
// One open store: a cache of JSON values under string keys, backed by one file,
// with change events and a debounced save.
//
// Threads: any thread. Locks, and the order that keeps them free of cycles:
//   - StoreService's per-path load lock (PathGate::load_mutex) is taken first by
//     a `load` that opens or replaces a store; under it the load waits until the
//     path's earlier stores are gone (their release saves made), so that it
//     reads the last save and no stale store can write after the new one.
//   - StoreRegistry::mutex_ (shared for lookups, exclusive for updates) is never
//     held while a store lock is taken: a change reads its `resourceId` before it
//     locks the cache, and the exit hook copies the registry's entries before it
//     saves. The only lock taken under it is the resource table's, a leaf.
//   - Store::file_mutex_ guards the file: a save takes it, then the cache lock
//     only long enough to write the cache into text, and writes the text after
//     releasing the cache lock. Saves of one store therefore land in the order
//     of their snapshots, and readers never wait on the disk.
//   - Store::cache_mutex_ guards the cache. A change queues its events under it
//     (so their order is the order of the changes) and emits them after it,
//     under Store::emit_mutex_, which is never taken with the cache lock held.
//     The emitter must not call back into the store.
//   - Store::timer_mutex_ guards the pending-save timer. It is never held
//     together with the cache or file lock: the auto-save trigger runs after a
//     change has released the cache lock, and a save cancels its timer before
//     it takes the file lock. SaveTimers' own lock is a leaf under it.
//   - PathGate::mutex is a leaf.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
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
#include "services/store/store_folder.hpp"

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

// The ordering of one path's stores. A store closed, or replaced by
// `createNew`, lives on until its last holder (a command still running on it)
// lets it go, and then makes its release save; a load that opens the path anew
// waits until that has happened.
// Threads: any thread; `mutex` guards `alive`.
struct PathGate {
  std::mutex load_mutex;  // serializes the loads that open or replace this path's store
  std::mutex mutex;
  std::condition_variable released;
  int alive = 0;  // stores of this path not yet destroyed

  void enter();
  void leave();
  void wait_until_none_alive();
};

// What the stores of one service share. Outlives the service while a store does.
struct StoreContext {
  StoreRegistry registry;
  ChangeEmitter emit;
  std::shared_ptr<SaveTimers> timers;
  WriteObserver on_write;

  // The gate of `path`, made on first use and kept for the run (one per path
  // ever loaded).
  [[nodiscard]] std::shared_ptr<PathGate> gate(const std::string& path);

 private:
  std::mutex gates_mutex_;  // guards gates_; a leaf
  std::map<std::string, std::shared_ptr<PathGate>, std::less<>> gates_;
};

class Store final : public resources::Resource, public std::enable_shared_from_this<Store> {
 public:
  // Where a store's file is and whose it is. `path` is the resolved path, by
  // which the registry knows the store. A remote origin's store names that
  // origin's folder (origin_folder_name) as its owner and is read and written
  // only through its confined path; the shell's own pages' stores have no owner
  // and use `path` as it is.
  struct Place {
    std::string path;
    std::string owner;
    std::optional<ConfinedPath> confined;
  };

  // `cache` and `defaults`, when given, are JSON objects.
  Store(std::shared_ptr<StoreContext> context, Place place, Json cache, std::optional<Json> defaults,
        AutoSave auto_save);
  // The release of a store: a waiting timer is cancelled and the cache is saved
  // at once; a failure is dropped.
  ~Store() override;

  [[nodiscard]] const std::string& path() const { return place_.path; }

  // The shell's own pages use every store; a remote page only its origin's.
  [[nodiscard]] bool serves(const bridge::CallOrigin& caller) const override;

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

  [[nodiscard]] bool save_pending() const;

 private:
  // Queues the change event; caller holds cache_mutex_.
  void queue_change(std::optional<ResourceId> rid, std::string_view key, const Json* value);
  // Emits every queued event in order; caller holds no store lock.
  void emit_queued();
  void trigger_auto_save();
  void on_timer(SaveTimers::Id id);
  // Snapshots the cache and writes it; caller holds no store lock.
  [[nodiscard]] Result<void> write_file();

  const std::shared_ptr<StoreContext> context_;
  const Place place_;
  const std::shared_ptr<PathGate> gate_;
  const std::optional<Json> defaults_;
  const AutoSave auto_save_;

  mutable std::mutex file_mutex_;  // guards the file; taken before cache_mutex_

  mutable std::mutex cache_mutex_;  // guards cache_ and outbox_
  Json cache_;
  std::deque<std::string> outbox_;  // change events not yet emitted, in order

  std::mutex emit_mutex_;  // one emitter at a time, so events keep their order

  mutable std::mutex timer_mutex_;  // guards pending_
  std::optional<SaveTimers::Id> pending_;
};

// The content of a store's file: through its confined path for a remote
// origin's store, else at its path.
[[nodiscard]] Result<std::string> read_store_file(const Store::Place& place);

}  // namespace bw::services::store
