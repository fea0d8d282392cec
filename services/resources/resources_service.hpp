#pragma once
// The `resources` command family: `close` releases an object held for a page.
//
// Threads: commands run on the UI thread; the table does its own locking.
#include <memory>
#include <span>

#include "bridge/service.hpp"
#include "services/resources/resource_table.hpp"

namespace bw::services::resources {

class ResourcesService final : public bridge::Service {
 public:
  explicit ResourcesService(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}

  std::string_view name() const override { return "resources"; }
  std::span<const bridge::Command> commands() const override;

  // `close` (`rid`): removes the entry and releases the object; answers null.
  Result<> close(const bridge::Args& args);

  // What was made for a page goes with its web view. Each window holds one web
  // view with the window's label, so a destroyed window names the web view.
  void on_run_event(const bridge::RunEvent& event) override;

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace bw::services::resources
