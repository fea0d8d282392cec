#pragma once
// The shell's services, in the order they are registered: the four plug-in
// services, the core command families, then the channel service. Adding a
// service is one line in `make_services`.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/capability.hpp"
#include "bridge/events.hpp"
#include "bridge/registry.hpp"
#include "platform/notifications.hpp"
#include "services/app/app_service.hpp"
#include "services/path/base_directory.hpp"
#include "services/surfaces/surfaces.hpp"

namespace bw::app {

// What the services need from the shell around them.
struct ServiceDeps {
  services::path::PathContext paths;
  bridge::Events& events;
  services::app::AppFacts app;
  // The windows and web views, for the families that query and change them.
  services::surfaces::Surfaces& surfaces;
  // Where desktop notifications go: the system's notification server.
  std::shared_ptr<platform::Notifier> notifier = platform::system_notifier();
  // The shell service's settings (the `shell` entry of the service settings, or
  // null), the capability set that holds its program scope entries, and the
  // packaging list of companion programs.
  Json shell_settings;
  std::shared_ptr<const bridge::CapabilitySet> capabilities;
  std::optional<std::vector<std::string>> external_bin;
  // Ends the application as the menus' "Quit" does: every window goes.
  std::function<void()> quit;
};

// Fails when a service cannot be set up from the compiled-in data (the shell's
// "invalid regex <pattern>: <reason>").
[[nodiscard]] Result<std::shared_ptr<bridge::ServiceRegistry>> make_services(ServiceDeps deps);

}  // namespace bw::app
