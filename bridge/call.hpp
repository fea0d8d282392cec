#pragma once
// What a command receives and how it answers. A call is answered exactly once,
// through its Resolver, from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/http.hpp"
#include "base/json.hpp"
#include "bridge/capability.hpp"
#include "platform/document.hpp"

namespace bw::bridge {

// The command that fetches a parked channel payload; it is exempt from the
// capability check and always travels over the scheme transport.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__BRIDGE_CHANNEL__|fetch";

using bw::Bytes;
using bw::Header;
using bw::Headers;
using bw::find_header;

// A call's body: a JSON value or raw bytes.
using Body = std::variant<Json, Bytes>;

// A command's answer: JSON text already written, raw bytes, or an error value.
struct Response {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  std::string json_text;  // Kind::Json
  Bytes bytes;            // Kind::Bytes
  Json error;             // Kind::Error

  [[nodiscard]] static Response ok(const Json& value);
  [[nodiscard]] static Response ok_bytes(Bytes bytes);
  [[nodiscard]] static Response fail(Json error);
};

using ReplyFn = std::function<void(Response)>;

// Move-only. resolve/reject may be called from any thread, at most once; a
// resolver destroyed without an answer rejects with "command was dropped without
// an answer", so a page's promise never hangs because of a lost call.
class Resolver {
 public:
  Resolver() = default;
  explicit Resolver(ReplyFn reply) : reply_(std::move(reply)) {}
  Resolver(Resolver&& other) noexcept : reply_(std::exchange(other.reply_, nullptr)) {}
  Resolver& operator=(Resolver&&) noexcept;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver();

  void resolve(const Json& value);
  void resolve_bytes(Bytes bytes);
  void reject(Json error);
  void respond(Response response);

  explicit operator bool() const { return static_cast<bool>(reply_); }

 private:
  ReplyFn reply_;
};

// The web view that made a call, as commands see it from any thread.
// Thread-safe: evaluate() queues the script on the UI thread, in queue order.
class WebviewHandle {
 public:
  virtual ~WebviewHandle() = default;
  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;
  // Any thread. Evaluates `script` in the page, in the order queued: in the
  // document that made the call when the handle is a call's, else in the main
  // frame. The result is ignored. Fails only when the web view is gone.
  virtual bool evaluate(std::string script) = 0;
  // Any thread. The same, and `ran` is called (on any thread) once the page has
  // run the statement, or once it never will; not called when this fails. A
  // producer uses it to keep no more in flight than the page has taken.
  virtual bool evaluate_then(std::string script, std::function<void()> ran) {
    if (!evaluate(std::move(script))) return false;
    ran();
    return true;
  }
  // Any thread. Evaluates `script` in one document of the page only, dropped
  // once that document is gone; a handle that cannot tell documents apart runs
  // it as evaluate() does.
  virtual bool evaluate_in(const platform::DocumentRef& document, std::string script) {
    (void)document;
    return evaluate(std::move(script));
  }
  // The document that made the call, when the handle is a call's.
  virtual const platform::DocumentRef* document() const { return nullptr; }
  // Any thread. The same, and `done` hears whether the page ran the statement:
  // a handle bound to one document drops what comes after that document is gone.
  virtual bool evaluate_or_drop(std::string script, std::function<void(bool ran)> done) {
    return evaluate_then(std::move(script), [done = std::move(done)] { done(true); });
  }
};

// The page that made a call: one of the shell's own pages or a remote one, and
// the address its call came with (the page's origin, as the router classified
// it). A call built without one counts as a remote page with an opaque origin,
// which the services that tell callers apart serve least.
struct CallOrigin {
  OriginKind kind = OriginKind::Remote;
  Url url;
};

struct Call {
  std::shared_ptr<WebviewHandle> webview;
  std::string command;  // the part after "|"
  Body body;
  Headers headers;
  std::vector<GrantEntry> grants;  // the capability entries that allowed the call
  Resolver resolver;
  CallOrigin origin;
};

}  // namespace bw::bridge
