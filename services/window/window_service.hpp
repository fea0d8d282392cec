#pragma once
// The `window` family. Of its commands the shell provides `destroy`, the way a
// page that guards its window's close lets it close after all. The capability
// set does not grant it to any page, so the router refuses it today.
#include <functional>
#include <string_view>

#include "base/result.hpp"
#include "bridge/service.hpp"

namespace bw::services {

class WindowService final : public bridge::Service {
 public:
  // UI thread. Destroys the window with that label; fails with "window not found".
  using DestroyFn = std::function<Result<>(std::string_view label)>;

  explicit WindowService(DestroyFn destroy) : destroy_(std::move(destroy)) {}
  std::string_view name() const override { return "window"; }
  std::span<const bridge::Command> commands() const override;

  // `label` (optional): the window; absent, the caller's own.
  Result<> destroy(const bridge::Args& args);

 private:
  DestroyFn destroy_;
};

}  // namespace bw::services
