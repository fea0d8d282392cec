#include "services/resources/resources_service.hpp"

#include "bridge/events.hpp"

namespace bw::services::resources {

std::span<const bridge::Command> ResourcesService::commands() const {
  constexpr auto kUi = bridge::Runs::OnUiThread;
  // Static because the returned span still points into this array after the call.
  static constexpr bridge::Command kCommands[] = {
      bridge::command<&ResourcesService::close>("close", kUi),
  };
  return kCommands;
}

Result<> ResourcesService::close(const bridge::Args& args) {
  auto rid = BW_TRY(args.required<ResourceId>("rid"));
  return table_->close(rid, args.call().origin);
}

void ResourcesService::on_run_event(const bridge::RunEvent& event) {
  if (event.kind == bridge::RunEvent::Kind::Window && event.name == bridge::event_names::kDestroyed) {
    table_->close_owned_by(event.label);
  }
}

}  // namespace bw::services::resources
