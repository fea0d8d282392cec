#include "bridge/events.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "bridge/args.hpp"

namespace bw::bridge {
namespace {

using Kind = EventTarget::Kind;

// Read in both directions: `kind_name` goes from kind to text and `event_target_from_json` from
// text to kind. A new kind needs a row here, and its name in the refusal text there.
constexpr std::array<std::pair<std::string_view, Kind>, 6> kKinds{{
    {"Any", Kind::Any},
    {"AnyLabel", Kind::AnyLabel},
    {"App", Kind::App},
    {"Window", Kind::Window},
    {"Webview", Kind::Webview},
    {"WebviewWindow", Kind::WebviewWindow},
}};

std::string_view kind_name(Kind kind) {
  for (const auto& [name, k] : kKinds) {
    if (k == kind) return name;
  }
  return "Any";
}

bool is_name_code_point(UChar32 c) {
  if (c < 0x80) {
    return is_ascii_alnum(static_cast<char32_t>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  }
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  return (U_GET_GC_MASK(c) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

// Calls the page's dispatch function, when the document has one, with the
// envelope and the ids of the listeners in that web view that the emission reaches.
std::string dispatch_statement(std::string_view event, std::string_view payload_text,
                               std::string_view id_array) {
  // `payload_text` becomes JavaScript source and must be a valid expression, which JSON text is.
  // `id_array` is a finished literal such as "[3,7]".
  return fmt::format("window.{0} && window.{0}({{ event: '{1}', payload: {2} }}, {3})",
                     kListenersFunction, event, payload_text, id_array);
}

// Creates the listener table and its member for `event` when absent, and
// records the listener under its id.
std::string listen_statement(std::string_view event, EventId id, std::string_view target_text,
                             std::uint32_t handler) {
  // The tables have no prototype, so an event called "constructor" does not find an inherited
  // member and mistake it for its listener table. The outer table can be neither replaced nor
  // deleted, while a listener's record is configurable and so can be deleted later.
  return fmt::format(
      "(function () {{ var table = window.{0}; if (!table) {{ table = Object.create(null); "
      "Object.defineProperty(window, '{0}', {{ value: table, writable: false, configurable: false }}); }} "
      "var listeners = table['{1}'] || (table['{1}'] = Object.create(null)); "
      "Object.defineProperty(listeners, {2}, {{ value: {{ target: {3}, handlerId: {4} }}, "
      "writable: false, configurable: true }}); }})()",
      kListenersObject, event, id, target_text, handler);
}

}  // namespace

Result<EventTarget> event_target_from_json(const Json& value) {
  if (!value.is_object()) return fail(json_type_message(value, "an event target object"));
  auto kind_it = value.find("kind");
  if (kind_it == value.end()) return fail("missing field `kind`");
  if (!kind_it->is_string()) return fail(json_type_message(*kind_it, "a string"));
  const auto& kind_text = kind_it->get_ref<const std::string&>();

  EventTarget target;
  bool known = false;
  for (const auto& [name, kind] : kKinds) {
    if (name == kind_text) {
      target.kind = kind;
      known = true;
    }
  }
  if (!known) {
    return fail(fmt::format(
        "unknown variant `{}`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
        "`WebviewWindow`",
        kind_text));
  }
  // A label is demanded only for kinds that use one; for the others a supplied label is ignored,
  // as are unknown members.
  if (target.has_label()) {
    auto label_it = value.find("label");
    if (label_it == value.end()) return fail("missing field `label`");
    if (!label_it->is_string()) return fail(json_type_message(*label_it, "a string"));
    target.label = label_it->get<std::string>();
  }
  return target;
}

Json to_json(const EventTarget& target) {
  Json out = Json::object();
  out["kind"] = kind_name(target.kind);
  if (target.has_label()) out["label"] = target.label;
  return out;
}

bool is_valid_event_name(std::string_view name) {
  // `U8_NEXT` works with 32-bit signed offsets, so a longer name could not be indexed.
  if (name.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Advances `i` past one whole code point and sets `c` negative for malformed UTF-8, which the
    // next line refuses.
    U8_NEXT(s, i, length, c);
    if (c < 0 || !is_name_code_point(c)) return false;
  }
  return true;
}

Error invalid_event_name(std::string_view name) {
  return Error{fmt::format("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", name)};
}

// A listener of kind `Any` hears everything. Window and webview scopes also reach the combined
// `WebviewWindow` kind, but not `AnyLabel`. A `Target` scope is stricter about kind: a target of
// kind `Window` labelled "main" reaches `Window` and `AnyLabel` listeners for "main", but not a
// `WebviewWindow` listener with that label.
bool Audience::includes(const EventTarget& listener) const {
  if (listener.kind == Kind::Any) return true;
  // False for a listener without a label, so such a listener cannot match by an empty label.
  const bool same_label = listener.has_label() && listener.label == target_.label;
  switch (scope_) {
    case Scope::All:
      return true;
    case Scope::Window:
      return same_label && (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow);
    case Scope::Webview:
      return same_label && (listener.kind == Kind::Webview || listener.kind == Kind::WebviewWindow);
    // Leaves the switch so that the target's own kind decides below.
    case Scope::Target:
      break;
  }
  switch (target_.kind) {
    case Kind::Any:
      return true;
    case Kind::App:
      return listener.kind == Kind::App;
    case Kind::AnyLabel:
      return same_label;
    case Kind::Window:
    case Kind::Webview:
    case Kind::WebviewWindow:
      return same_label && (listener.kind == Kind::AnyLabel || listener.kind == target_.kind);
  }
  return false;
}

Result<EventId> Events::listen(WebviewHandle& webview, std::string_view event,
                               const EventTarget& target, std::uint32_t handler) {
  if (!is_valid_event_name(event)) return std::unexpected(invalid_event_name(event));
  const EventId id = next_id_.fetch_add(1);
  // Queued before the entry exists, so any dispatch that names this id reaches
  // the page after its record.
  if (!webview.evaluate(listen_statement(event, id, to_json_text(to_json(target)), handler))) {
    return std::unexpected(webview_gone(webview.label()));
  }
  std::lock_guard lock(mutex_);
  auto& by_name = page_[webview.label()];
  auto it = by_name.find(event);
  if (it == by_name.end()) it = by_name.emplace(std::string(event), std::map<EventId, PageEntry>{}).first;
  const platform::DocumentRef* document = webview.document();
  it->second.insert_or_assign(id, PageEntry{target, document ? std::optional(*document) : std::nullopt});
  return id;
}

void Events::unlisten(std::string_view event, EventId id) {
  std::lock_guard lock(mutex_);
  // The caller gives no web view, so every label is searched; ids are not shared between
  // listeners, so at most one entry goes. Only this table changes: no statement is sent to the
  // page.
  for (auto& [label, by_name] : page_) {
    auto it = by_name.find(event);
    if (it == by_name.end()) continue;
    it->second.erase(id);
    // Dropping the empty inner map leaves the outer loop's iteration valid, since only `by_name`
    // is modified.
    if (it->second.empty()) by_name.erase(it);
  }
}

Result<EventId> Events::listen_native(std::string_view event, const EventTarget& target,
                                      NativeListener listener) {
  if (!is_valid_event_name(event)) return std::unexpected(invalid_event_name(event));
  // Shared ownership lets `deliver` keep a listener alive after releasing the lock, even if it is
  // unregistered before or during its call.
  auto shared = std::make_shared<const NativeListener>(std::move(listener));
  const EventId id = next_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  auto it = native_.find(event);
  if (it == native_.end()) it = native_.emplace(std::string(event), std::map<EventId, NativeEntry>{}).first;
  it->second.insert_or_assign(id, NativeEntry{target, std::move(shared)});
  return id;
}

void Events::unlisten_native(EventId id) {
  std::lock_guard lock(mutex_);
  for (auto it = native_.begin(); it != native_.end(); ++it) {
    if (it->second.erase(id) != 0) {
      if (it->second.empty()) native_.erase(it);
      // The search must stop here: the id occurs once, and `it` may just have been invalidated by
      // the erase.
      return;
    }
  }
}

Result<> Events::emit(std::string_view event, const Json& payload) {
  return emit_to_audience(Audience::everybody(), event, payload);
}

Result<> Events::emit_to(const EventTarget& target, std::string_view event, const Json& payload) {
  return emit_to_audience(Audience::target(target), event, payload);
}

Result<> Events::emit_to_window(std::string_view window_label, std::string_view event,
                                const Json& payload) {
  return emit_to_audience(Audience::window(std::string(window_label)), event, payload);
}

Result<> Events::emit_to_audience(const Audience& audience, std::string_view event,
                                  const Json& payload) {
  if (!is_valid_event_name(event)) return std::unexpected(invalid_event_name(event));
  std::string payload_text;
  try {
    payload_text = to_json_text(payload);
  } catch (const std::exception& e) {
    return fail("JSON error: " + json_message(e));
  }
  // Passes the text for pages and the original value for native listeners, which saves parsing the
  // text back.
  return deliver(audience, event, payload_text, &payload);
}

// The caller vouches that `payload_text` is JSON, since it goes into the page statements
// unchecked. The null pointer tells `deliver` to parse it if a native listener needs a value.
Result<> Events::emit_json_text(std::string_view event, std::string_view payload_text) {
  if (!is_valid_event_name(event)) return std::unexpected(invalid_event_name(event));
  return deliver(Audience::everybody(), event, payload_text, nullptr);
}

Result<> Events::deliver(const Audience& audience, std::string_view event,
                         std::string_view payload_text, const Json* payload) {
  struct Statement {
    std::string label;
    std::optional<platform::DocumentRef> document;
    std::string text;
  };
  std::vector<Statement> statements;  // one for each document with listeners reached
  std::vector<std::pair<EventId, std::shared_ptr<const NativeListener>>> natives;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, by_name] : page_) {
      auto it = by_name.find(event);
      if (it == by_name.end()) continue;
      std::vector<std::pair<const std::optional<platform::DocumentRef>*, std::string>> ids;  // by document
      for (const auto& [id, entry] : it->second) {
        if (!audience.includes(entry.target)) continue;
        auto same = std::find_if(ids.begin(), ids.end(), [&](const auto& d) { return *d.first == entry.document; });
        if (same == ids.end()) same = ids.insert(ids.end(), {&entry.document, "["});
        else same->second += ",";
        same->second += std::to_string(id);
      }
      for (auto& [document, list] : ids) {
        statements.push_back({label, *document, dispatch_statement(event, payload_text, list + "]")});
      }
    }
    if (auto it = native_.find(event); it != native_.end()) {
      for (const auto& [id, entry] : it->second) {
        if (audience.includes(entry.target)) natives.emplace_back(id, entry.listener);
      }
    }
  }

  if (!natives.empty()) {
    Json parsed;
    if (!payload) {
      parsed = Json::parse(payload_text, nullptr, false);
      payload = &parsed;
    }
    for (const auto& [id, listener] : natives) (*listener)(EmittedEvent{event, *payload, id});
  }
  for (Statement& statement : statements) {
    // Entries outlive their web view; a label with no live web view has no page.
    auto webview = webviews_.find(statement.label);
    if (!webview) continue;
    bool queued = statement.document ? webview->evaluate_in(*statement.document, std::move(statement.text))
                                     : webview->evaluate(std::move(statement.text));
    if (!queued) return std::unexpected(webview_gone(statement.label));
  }
  return {};
}

bool Events::has_page_listener(std::string_view event,
                               const std::function<bool(const EventTarget&)>& test) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, by_name] : page_) {
    auto it = by_name.find(event);
    if (it == by_name.end()) continue;
    for (const auto& [id, entry] : it->second) {
      if (test(entry.target)) return true;
    }
  }
  return false;
}

bool Events::close_is_guarded(std::string_view window_label) const {
  return has_page_listener(event_names::kCloseRequested, [&](const EventTarget& t) {
    // Only a listener bound to this window by kind and label counts; `Any` and `AnyLabel`
    // listeners receive the event without guarding the close.
    return (t.kind == Kind::Window || t.kind == Kind::WebviewWindow) && t.label == window_label;
  });
}

}  // namespace bw::bridge
