#pragma once
// The `store` service: named key-value stores that pages open by file path,
// persisted as JSON files, announced through "store://change" events.
//
// Threads: commands run on the worker pool, concurrently; the exit hook runs on
// the UI thread. The service's own thread is the TimerThread that times the
// debounced saves (unless a test injects other timers). Locks and their order are
// described in store.hpp; `load` takes the registry's exclusive lock only to
// look up and enter handles, never while it reads a file or saves a store.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/args.hpp"
#include "bridge/service.hpp"
#include "services/resources/resource_table.hpp"
#include "services/store/store.hpp"

namespace bw::services::store {

// Resolves a page's store path to the absolute file path (against the roaming
// data folder), or fails with the path service's error.
using PathResolver = std::function<Result<std::string>(std::string_view path)>;

struct LoadOptions {
  std::optional<Json> defaults;  // an object
  AutoSave auto_save = kDefaultAutoSaveDelay;
  bool create_new = false;
  bool override_defaults = false;
};

// The `options` argument of `load`, or the refusal for it. Unknown members are
// ignored; named serialize and deserialize functions are refused, since none is
// registered.
[[nodiscard]] Result<LoadOptions> parse_load_options(const bridge::Args& args);

class StoreService final : public bridge::Service {
 public:
  struct Deps {
    std::shared_ptr<resources::ResourceTable> resources;
    PathResolver resolve_path;
    ChangeEmitter emit;
    std::shared_ptr<SaveTimers> timers;                       // default: a TimerThread
    WriteObserver on_write;                                    // default: none
    std::function<void(std::string_view line)> log_error;      // default: standard error
  };

  explicit StoreService(Deps deps);

  std::string_view name() const override { return "store"; }
  std::span<const bridge::Command> commands() const override;
  // Exit: saves every open store (see save_all).
  void on_run_event(const bridge::RunEvent& event) override;

  // The operations behind the commands, for the page that made the call. The
  // shell's own pages name stores by the store rule (relative to the store
  // folder, or absolute). A remote page names a file inside its origin's folder
  // (store_folder.hpp) and reaches only the stores of that folder: a load of a
  // path whose store another origin holds is refused, get_store answers null
  // for it, and its handle reads as invalid.
  [[nodiscard]] Result<ResourceId> load(const bridge::CallOrigin& caller, std::string_view path,
                                        const LoadOptions& options);
  [[nodiscard]] Result<std::optional<ResourceId>> get_store(const bridge::CallOrigin& caller,
                                                            std::string_view path) const;
  [[nodiscard]] Result<std::shared_ptr<Store>> store(const bridge::CallOrigin& caller, ResourceId rid) const;
  // The same for the shell's native callers, which are served as its own pages are.
  [[nodiscard]] Result<ResourceId> load(std::string_view path, const LoadOptions& options) {
    return load(kNative, path, options);
  }
  [[nodiscard]] Result<std::optional<ResourceId>> get_store(std::string_view path) const {
    return get_store(kNative, path);
  }
  [[nodiscard]] Result<std::shared_ptr<Store>> store(ResourceId rid) const { return store(kNative, rid); }
  // Saves every store that the registry names, whatever its auto-save setting,
  // and logs "failed to save store <path> with error <error>" for each failure.
  void save_all();

 private:
  static inline const bridge::CallOrigin kNative{bridge::OriginKind::Local, {}};

  // Where the store that `caller` names by `path` lives, or the refusal.
  [[nodiscard]] Result<Store::Place> place(const bridge::CallOrigin& caller, std::string_view path) const;

  std::shared_ptr<resources::ResourceTable> resources_;
  PathResolver resolve_path_;
  std::function<void(std::string_view)> log_error_;
  std::shared_ptr<StoreContext> context_;
};

}  // namespace bw::services::store
