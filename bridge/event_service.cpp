#include "bridge/event_service.hpp"



#include "base/embedded.hpp"
#include "bridge/args.hpp"

namespace bw::bridge {
namespace {

Result<std::string> read_event(const Args& args) {
  auto event = args.required<std::string>("event");
  if (!event) return event;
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
  return *value ? **value : Json(nullptr);
}

void answer(Resolver& resolver, const Result<>& outcome) {
  if (outcome) resolver.resolve(nullptr);
  else resolver.reject(outcome.error().message);
}

}  // namespace

std::string_view EventService::page_script() const {
  static const std::string_view script = [] {
    const auto* file = embedded::find(embedded::bridge_scripts, "/event-plugin.js");
    return file ? file->text() : std::string_view();
  }();
  return script;
}

std::span<const Command> EventService::commands() const {
  static constexpr Command kCommands[] = {
      {"listen", &member<EventService, &EventService::listen>},
      {"unlisten", &member<EventService, &EventService::unlisten>},
      {"emit", &member<EventService, &EventService::emit>},
      {"emit_to", &member<EventService, &EventService::emit_to>},
  };
  return kCommands;
}

void EventService::listen(Call call) {
  Args args(call);
  auto event = read_event(args);
  if (!event) return call.resolver.reject(event.error().message);
  auto target = read_target(args);
  if (!target) return call.resolver.reject(target.error().message);
  auto handler = args.required<std::uint32_t>("handler");
  if (!handler) return call.resolver.reject(handler.error().message);
  if (!call.webview) return call.resolver.reject(webview_gone("").message);

  auto id = events_.listen(*call.webview, *event, *target, *handler);
  if (!id) return call.resolver.reject(id.error().message);
  call.resolver.resolve(*id);
}

void EventService::unlisten(Call call) {
  Args args(call);
  auto event = read_event(args);
  if (!event) return call.resolver.reject(event.error().message);
  auto id = args.required<std::uint32_t>("eventId");
  if (!id) return call.resolver.reject(id.error().message);
  events_.unlisten(*event, *id);
  call.resolver.resolve(nullptr);
}

void EventService::emit(Call call) {
  Args args(call);
  auto event = read_event(args);
  if (!event) return call.resolver.reject(event.error().message);
  auto payload = read_payload(args);
  if (!payload) return call.resolver.reject(payload.error().message);
  answer(call.resolver, events_.emit(*event, *payload));
}

void EventService::emit_to(Call call) {
  Args args(call);
  auto target = read_target(args);
  if (!target) return call.resolver.reject(target.error().message);
  auto event = read_event(args);
  if (!event) return call.resolver.reject(event.error().message);
  auto payload = read_payload(args);
  if (!payload) return call.resolver.reject(payload.error().message);
  answer(call.resolver, events_.emit_to(*target, *event, *payload));
}

}  // namespace bw::bridge
