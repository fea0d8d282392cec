#pragma once
// The registered command families and services, in registration order.
//
// Threads: services are added during setup on the UI thread; lookups may come
// from any thread. `mutex_` guards the list and is held only while it is read or
// changed, never while a service runs, so a service may use the registry itself.
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/service.hpp"

namespace bw::bridge {

class ServiceRegistry {
 public:
  void add(std::shared_ptr<Service> service);

  // The first service registered under exactly `name`, or nullptr.
  [[nodiscard]] std::shared_ptr<Service> find(std::string_view name) const;
  [[nodiscard]] std::vector<std::shared_ptr<Service>> services() const;

  // UI thread. Hands `event` to every service in registration order.
  void deliver(const RunEvent& event) const;

  // The services' page scripts in registration order, each wrapped in its own
  // function scope; services without one are skipped.
  struct PageScript {
    std::string service;
    std::string source;
  };
  [[nodiscard]] std::vector<PageScript> page_scripts() const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::shared_ptr<Service>> services_;
};

}  // namespace bw::bridge
