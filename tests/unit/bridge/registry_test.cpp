/*
 * Registers four services, two of them under one name, and checks that lookup, event delivery and
 * page scripts all follow the order of registration.
 */
#include <gtest/gtest.h>

#include "bridge/registry.hpp"

namespace bw::bridge {
namespace {

class NamedService final : public Service {
 public:
  // `events` is borrowed and must outlive the service. Sharing one list among all services is what
  // makes the order of delivery visible.
  NamedService(std::string name, std::string script, std::vector<std::string>* events)
      : name_(std::move(name)), script_(std::move(script)), events_(events) {}
  std::string_view name() const override { return name_; }
  std::string_view page_script() const override { return script_; }
  std::span<const Command> commands() const override { return {}; }
  void on_run_event(const RunEvent& e) override { events_->push_back(name_ + ":" + e.name); }

 private:
  std::string name_, script_;
  std::vector<std::string>* events_;
};

TEST(ServiceRegistry, KeepsRegistrationOrderForLookupEventsAndPageScripts) {
  std::vector<std::string> events;
  ServiceRegistry registry;
  auto first_store = std::make_shared<NamedService>("store", "a()", &events);
  registry.add(std::make_shared<NamedService>("shell", "", &events));
  registry.add(first_store);
  registry.add(std::make_shared<NamedService>("store", "b()", &events));
  registry.add(std::make_shared<NamedService>("path", "c()", &events));

  // Of the two services named "store" the one added first is found. A name must match in full and
  // in case.
  EXPECT_EQ(registry.find("store"), first_store);
  EXPECT_EQ(registry.find("Store"), nullptr);
  EXPECT_EQ(registry.find("sto"), nullptr);

  // Sharing a name does not hide a service from events: both "store" entries receive this one.
  registry.deliver(RunEvent{RunEvent::Kind::Exit, "", "exit", nullptr});
  EXPECT_EQ(events, (std::vector<std::string>{"shell:exit", "store:exit", "store:exit", "path:exit"}));

  std::vector<std::string> scripts;
  // Four services yield three scripts, because the empty one of "shell" is left out. Each source
  // is wrapped in a function of its own, which keeps its declarations out of the page's global
  // scope.
  for (const auto& s : registry.page_scripts()) scripts.push_back(s.service + " " + s.source);
  EXPECT_EQ(scripts, (std::vector<std::string>{"store (function () { a() })();",
                                               "store (function () { b() })();",
                                               "path (function () { c() })();"}));
}

}  // namespace
}  // namespace bw::bridge
