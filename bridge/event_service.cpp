#include "bridge/event_service.hpp"

#include "base/embedded.hpp"
#include "bridge/args.hpp"

namespace bw::bridge {
namespace {

Result<std::string> read_event(const Args& args) {
  auto event = args.required<std::string>("event");
  if (!event) return event;
  // Checked here as well as in `Events`, so that a bad name is refused as a fault of the argument
  // "event".
  if (!is_valid_event_name(*event)) return std::unexpected(args.invalid("event", kEventNameReason));
  return event;
}

Result<EventTarget> read_target(const Args& args) {
  auto value = BW_TRY(args.required_value("target"));
  auto target = event_target_from_json(*value);
  if (!target) return std::unexpected(args.invalid("target", target.error().message));
  return target;
}

Result<Json> read_payload(const Args& args) {
  auto value = BW_TRY(args.optional_value("payload"));
  return value ? *value : Json(nullptr);
}

}  // namespace

std::string_view EventService::page_script() const {
  // The lookup runs once, on the first call; if the script is not embedded the result is an empty
  // view.
  static const std::string_view script = [] {
    const auto* file = embedded::find(embedded::bridge_scripts, "/event-plugin.js");
    return file ? file->text() : std::string_view();
  }();
  return script;
}

std::span<const Command> EventService::commands() const {
  constexpr auto kUi = Runs::OnUiThread;
  // Static because the returned span refers to the array after this function returns.
  static constexpr Command kCommands[] = {
      command<&EventService::listen>("listen", kUi),
      command<&EventService::unlisten>("unlisten", kUi),
      command<&EventService::emit>("emit", kUi),
      command<&EventService::emit_to>("emit_to", kUi),
  };
  return kCommands;
}

Result<Json> EventService::listen(const Args& args) {
  auto event = BW_TRY(read_event(args));
  auto target = BW_TRY(read_target(args));
  auto handler = BW_TRY(args.required<std::uint32_t>("handler"));
  const auto& webview = args.call().webview;
  if (!webview) return std::unexpected(webview_gone(""));
  return BW_TRY(events_.listen(*webview, event, target, handler));
}

Result<> EventService::unlisten(const Args& args) {
  auto event = BW_TRY(read_event(args));
  auto id = BW_TRY(args.required<std::uint32_t>("eventId"));
  events_.unlisten(event, id);
  return {};
}

Result<> EventService::emit(const Args& args) {
  auto event = BW_TRY(read_event(args));
  auto payload = BW_TRY(read_payload(args));
  return events_.emit(event, payload);
}

Result<> EventService::emit_to(const Args& args) {
  auto target = BW_TRY(read_target(args));
  auto event = BW_TRY(read_event(args));
  auto payload = BW_TRY(read_payload(args));
  return events_.emit_to(target, event, payload);
}

}  // namespace bw::bridge
