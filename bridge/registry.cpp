/*
 * Holds the services behind a reader-writer lock. Handing out run events and collecting page
 * scripts work on a snapshot whose shared pointers keep the services alive, so a service added
 * meanwhile misses that pass.
 */
#include "bridge/registry.hpp"

#include <mutex>

namespace bw::bridge {

void ServiceRegistry::add(std::shared_ptr<Service> service) {
  std::unique_lock lock(mutex_);
  services_.push_back(std::move(service));
}

std::shared_ptr<Service> ServiceRegistry::find(std::string_view name) const {
  std::shared_lock lock(mutex_);
  for (const auto& s : services_) {
    // name() is called with the shared lock held, so an implementation must not call back into the
    // registry.
    if (s->name() == name) return s;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Service>> ServiceRegistry::services() const {
  std::shared_lock lock(mutex_);
  return services_;
}

void ServiceRegistry::deliver(const RunEvent& event) const {
  // A copy, so hooks run without the lock and may look services up.
  for (const auto& s : services()) s->on_run_event(event);
}

std::vector<ServiceRegistry::PageScript> ServiceRegistry::page_scripts() const {
  std::vector<PageScript> out;
  for (const auto& s : services()) {
    std::string_view script = s->page_script();
    if (script.empty()) continue;
    // The script `a();` becomes `(function () { a(); })();`.
    std::string source = "(function () { ";
    source.append(script);
    source.append(" })();");
    out.push_back({std::string(s->name()), std::move(source)});
  }
  return out;
}

}  // namespace bw::bridge
