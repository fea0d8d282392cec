#pragma once
// The "event" service: pages listen to, stop listening to and emit events.
#include <span>
#include <string_view>

#include "bridge/events.hpp"
#include "bridge/service.hpp"

namespace bw::bridge {

// Commands run on the UI thread as their calls are decoded (they only queue
// statements); all state is in `Events`, which is thread-safe.
class EventService final : public Service {
 public:
  explicit EventService(Events& events) : events_(events) {}

  std::string_view name() const override { return "event"; }
  // Defines `__BRIDGE_EVENT_PLUGIN_INTERNALS__`.
  std::string_view page_script() const override;
  std::span<const Command> commands() const override;

 private:
  Result<Json> listen(const Args& args);
  Result<> unlisten(const Args& args);
  Result<> emit(const Args& args);
  Result<> emit_to(const Args& args);

  Events& events_;
};

}  // namespace bw::bridge
