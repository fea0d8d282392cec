#pragma once
// The shell's services, in the order they are registered: the four plug-in
// services, the core command families, then the channel service. Adding a
// service is one line in `make_services`.
#include <memory>

#include "bridge/events.hpp"
#include "bridge/registry.hpp"
#include "platform/notifications.hpp"
#include "services/app/app_service.hpp"
#include "services/path/base_directory.hpp"
#include "services/window/window_service.hpp"

namespace bw::app {

// What the services need from the shell around them.
struct ServiceDeps {
  path::PathContext paths;
  bridge::Events& events;
  services::PackageInfo package;
  services::WindowService::DestroyFn destroy_window;
  // Where desktop notifications go: the system's notification server.
  std::shared_ptr<platform::Notifier> notifier = platform::system_notifier();
};

[[nodiscard]] std::shared_ptr<bridge::ServiceRegistry> make_services(ServiceDeps deps);

}  // namespace bw::app
