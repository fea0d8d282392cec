#pragma once
// The "path" service: where the user's and the application's folders are, and
// string operations on paths in the running system's syntax. It also puts the
// separator and the list delimiter into every page as
// `__BRIDGE_INTERNALS__.plugins.path.sep` and `.delimiter`.
//
// Stateless apart from its fixed context; commands may run on any thread and
// answer before they return. The router runs them on the UI thread.
#include <span>
#include <string>
#include <string_view>

#include "bridge/service.hpp"
#include "services/path/base_directory.hpp"

namespace bw::services::path {

class PathService final : public bridge::Service {
 public:
  explicit PathService(PathContext context);

  std::string_view name() const override { return "path"; }
  std::string_view page_script() const override { return page_script_; }
  std::span<const bridge::Command> commands() const override;

  const PathContext& context() const { return context_; }

 private:
  PathContext context_;
  std::string page_script_;
};

}  // namespace bw::services::path
