#pragma once
// Events: named messages with a JSON payload, addressed to everybody or to an
// event target, delivered to page listeners (through their web view's dispatch
// function) and to native listeners (callbacks).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/call.hpp"
#include "bridge/event_names.hpp"
#include "bridge/webviews.hpp"

namespace bw::bridge {

using EventId = std::uint32_t;

// Page globals shared by the event scripts and the statements built here.
inline constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";

// Who a listener listens for, or whom an emission is addressed to. Written to
// JSON as {"kind", "label"}; `label` is empty and unwritten for Any and App.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget any_label(std::string l) { return {Kind::AnyLabel, std::move(l)}; }
  static EventTarget window(std::string l) { return {Kind::Window, std::move(l)}; }
  static EventTarget webview(std::string l) { return {Kind::Webview, std::move(l)}; }
  static EventTarget webview_window(std::string l) { return {Kind::WebviewWindow, std::move(l)}; }

  [[nodiscard]] bool has_label() const { return kind != Kind::Any && kind != Kind::App; }
  bool operator==(const EventTarget&) const = default;
};

// Strict reading of a target object; the error is the reader's message
// ("missing field `kind`", "unknown variant `X`, expected one of ...").
[[nodiscard]] Result<EventTarget> event_target_from_json(const Json& value);
[[nodiscard]] Json to_json(const EventTarget& target);

// Letters and digits of any script, "-", "/", ":" and "_"; the empty name too.
// The rule keeps quotes and backslashes out of names, so a name can be written
// into a script between single quotes as it is.
[[nodiscard]] bool is_valid_event_name(std::string_view name);

// The reason given when an `event` argument breaks the name rule.
inline constexpr std::string_view kEventNameReason =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
// The refusal of a native emission or listen whose name breaks the rule.
[[nodiscard]] Error invalid_event_name(std::string_view name);

// Whom an emission reaches. A listener registered for "Any" is always reached.
class Audience {
 public:
  static Audience everybody() { return Audience(Scope::All, {}); }
  // "Any" is everybody; other targets reach the listeners their kind matches.
  static Audience target(EventTarget t) { return Audience(Scope::Target, std::move(t)); }
  // Listeners for "Window" or "WebviewWindow" with that label.
  static Audience window(std::string label) { return Audience(Scope::Window, EventTarget::window(std::move(label))); }
  // Listeners for "Webview" or "WebviewWindow" with that label.
  static Audience webview(std::string label) { return Audience(Scope::Webview, EventTarget::webview(std::move(label))); }

  [[nodiscard]] bool includes(const EventTarget& listener) const;

 private:
  enum class Scope { All, Target, Window, Webview };
  Audience(Scope scope, EventTarget target) : scope_(scope), target_(std::move(target)) {}
  Scope scope_;
  EventTarget target_;
};

// What a native listener receives. Valid only during the call.
struct EmittedEvent {
  std::string_view name;
  const Json& payload;
  EventId id;  // the id under which this listener was registered
};
using NativeListener = std::function<void(const EmittedEvent&)>;

// The two emissions services need; Events implements it, tests fake it.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Any thread. Every listener of that name.
  [[nodiscard]] virtual Result<> emit(std::string_view event, const Json& payload) = 0;
  // Any thread. Listeners whose target matches `target` (everybody for "Any").
  [[nodiscard]] virtual Result<> emit_to(const EventTarget& target, std::string_view event,
                                         const Json& payload) = 0;
};

// The run's listener registries and event id counter.
//
// Thread-safe. One lock (`mutex_`) guards both registries; it is held while
// registering, removing, testing and collecting the listeners of an emission,
// never while a native listener runs or a statement is handed to a web view.
// Native listeners run on the emitting thread.
class Events final : public EventEmitter {
 public:
  explicit Events(const Webviews& webviews) : webviews_(webviews) {}
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  // Registers a page listener: records it in the page's listener table through
  // `webview`, then in the registry under the web view's label and the document
  // that `webview` names, which alone its events then reach. Nothing is
  // registered when the statement cannot be queued.
  [[nodiscard]] Result<EventId> listen(WebviewHandle& webview, std::string_view event,
                                       const EventTarget& target, std::uint32_t handler);
  // Removes the page listener `id` of `event` in every web view; an unknown id
  // changes nothing. The page's own table is left to the page.
  void unlisten(std::string_view event, EventId id);

  [[nodiscard]] Result<EventId> listen_native(std::string_view event, const EventTarget& target,
                                              NativeListener listener);
  void unlisten_native(EventId id);

  [[nodiscard]] Result<> emit(std::string_view event, const Json& payload) override;
  [[nodiscard]] Result<> emit_to(const EventTarget& target, std::string_view event,
                                 const Json& payload) override;
  [[nodiscard]] Result<> emit_to_window(std::string_view window_label, std::string_view event,
                                        const Json& payload);
  // The payload is written to JSON once; native listeners run first, then each
  // web view with matching listeners gets one dispatch statement. The first
  // web view whose statement cannot be queued ends the emission with that error.
  // Emit to all with a payload already written as JSON text, for payloads whose
  // member order matters (a parsed value would sort the members).
  [[nodiscard]] Result<> emit_json_text(std::string_view event, std::string_view payload_text);
  [[nodiscard]] Result<> emit_to_audience(const Audience& audience, std::string_view event,
                                          const Json& payload);

  // True when a web view holds a listener of `event` whose target passes `test`.
  [[nodiscard]] bool has_page_listener(std::string_view event,
                                       const std::function<bool(const EventTarget&)>& test) const;
  // True when a page keeps the window `window_label` from closing: it listens to
  // "bridge://close-requested" for "Window" or "WebviewWindow" with that label.
  [[nodiscard]] bool close_is_guarded(std::string_view window_label) const;

 private:
  Result<> deliver(const Audience& audience, std::string_view event, std::string_view payload_text,
                   const Json* payload);
  // A page listener, in the document that registered it (none: a handle that
  // names no document, which then means the web view's main frame).
  struct PageEntry {
    EventTarget target;
    std::optional<platform::DocumentRef> document;
  };
  struct NativeEntry {
    EventTarget target;
    std::shared_ptr<const NativeListener> listener;
  };
  template <typename V>
  using ByName = std::map<std::string, V, std::less<>>;

  const Webviews& webviews_;
  std::atomic<EventId> next_id_{0};  // shared by page and native listeners
  mutable std::mutex mutex_;
  ByName<ByName<std::map<EventId, PageEntry>>> page_;  // web-view label -> event -> id -> entry
  ByName<std::map<EventId, NativeEntry>> native_;        // event -> id -> entry
};

}  // namespace bw::bridge
