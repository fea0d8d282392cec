/*
 * Decodes the arguments of the page's event commands and passes them to `Events`, which holds the
 * listeners and does the delivery. Each command reads its arguments one at a time and returns the
 * first refusal, so `Events` is reached only when all of them are valid.
 */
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
  auto value = args.required_value("target");
  if (!value) return std::unexpected(value.error());
  auto target = event_target_from_json(**value);
  if (!target) return std::unexpected(args.invalid("target", target.error().message));
  return target;
}

Result<Json> read_payload(const Args& args) {
  auto value = args.optional_value("payload");
  if (!value) return std::unexpected(value.error());
  // An absent payload is sent as JSON null, so listeners always receive a value.
  return *value ? **value : Json(nullptr);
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
  auto event = read_event(args);
  if (!event) return std::unexpected(event.error());
  auto target = read_target(args);
  if (!target) return std::unexpected(target.error());
  auto handler = args.required<std::uint32_t>("handler");
  if (!handler) return std::unexpected(handler.error());
  const auto& webview = args.call().webview;
  // The listener is recorded under its web view's label, so a call without a web view cannot
  // register one.
  if (!webview) return std::unexpected(webview_gone(""));
  auto id = events_.listen(*webview, *event, *target, *handler);
  if (!id) return std::unexpected(id.error());
  return *id;
}

Result<> EventService::unlisten(const Args& args) {
  auto event = read_event(args);
  if (!event) return std::unexpected(event.error());
  auto id = args.required<std::uint32_t>("eventId");
  if (!id) return std::unexpected(id.error());
  // An id that is not registered is ignored, and the command still succeeds.
  events_.unlisten(*event, *id);
  return {};
}

Result<> EventService::emit(const Args& args) {
  auto event = read_event(args);
  if (!event) return std::unexpected(event.error());
  auto payload = read_payload(args);
  if (!payload) return std::unexpected(payload.error());
  return events_.emit(*event, *payload);
}

Result<> EventService::emit_to(const Args& args) {
  // The target is read first here, so when both target and event are bad the page sees the
  // target's refusal.
  auto target = read_target(args);
  if (!target) return std::unexpected(target.error());
  auto event = read_event(args);
  if (!event) return std::unexpected(event.error());
  auto payload = read_payload(args);
  if (!payload) return std::unexpected(payload.error());
  return events_.emit_to(*target, *event, *payload);
}

}  // namespace bw::bridge
