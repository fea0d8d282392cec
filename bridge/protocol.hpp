#pragma once
// The native side of the page bridge's wire protocol: decoding scheme requests
// and posted messages into invoke requests, and turning a command's response
// back into a scheme reply or a script that delivers it into the page.
//
// Everything here is a pure function of its inputs; the backend glue calls the
// decoders on the UI thread and may call the reply builders from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/url.hpp"
#include "bridge/call.hpp"
#include "platform/scheme.hpp"

namespace bw::bridge {


// Request header names of the scheme transport.
inline constexpr std::string_view kCallbackHeader = "Bridge-Callback";
inline constexpr std::string_view kErrorHeader = "Bridge-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Bridge-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Bridge-Response";
// The document that sent a scheme request, as the web-process extension named it
// to the transport script.
inline constexpr std::string_view kDocumentHeader = "Bridge-Document";

// Deepest nesting of arrays and objects accepted in a request body. Writing a
// JSON value is recursive, so a deeper body sent by a page could exhaust the
// stack of whichever thread later writes it (a store save, an echo).
inline constexpr std::size_t kMaxJsonDepth = 128;

// How a JSON answer is written as the statement that hands it to the page.
enum class DeliveryForm {
  // "window.__BRIDGE_INTERNALS__.runCallback(<id>, <argument>)", with long
  // object and array texts read by the page's `JSON.parse` (DeliveryLimits).
  TwoArguments,
  // "window.__BRIDGE_INTERNALS__.deliver([<id>,<json>])". WebKit's script engine
  // runs a statement that is one call of a named function on one JSON value
  // through its JSON reader, without compiling it; compiling the two-argument
  // form cost a fifth of a small call's round trip. The JSON is never wrapped.
  OneJsonArgument,
};

// How pages reach the native side on one platform: the system name the page
// scripts report, the URL forms of `convertFileSrc` and of bridge requests, and
// the form of the statements that deliver answers. A backend only swaps this
// record.
struct TransportForms {
  enum class FileSrc {
    SchemePerProtocol,     // protocol + "://localhost/" + path
    LocalhostSubdomain,    // scheme + "://" + protocol + ".localhost/" + path
  };
  std::string system_name;  // "linux", "windows"
  FileSrc file_src = FileSrc::SchemePerProtocol;
  std::string page_scheme;  // LocalhostSubdomain only: "http" or "https"
  DeliveryForm delivery = DeliveryForm::TwoArguments;

  // The URL that `convertFileSrc(path, protocol)` answers.
  [[nodiscard]] std::string file_src_url(std::string_view path, std::string_view protocol) const;
  // The URL a bridge request for `command` is sent to (`convertFileSrc` with "ipc").
  [[nodiscard]] std::string ipc_url(std::string_view command) const;

  [[nodiscard]] static TransportForms linux();
  enum class Https { No, Yes };
  [[nodiscard]] static TransportForms windows(Https https = Https::No);
};

// The page's `encodeURIComponent`, on UTF-8 text.
[[nodiscard]] std::string encode_uri_component(std::string_view text);

// Parses JSON text with the nesting limit above. Errors carry the reader's message.
[[nodiscard]] Result<Json> parse_json_limited(std::string_view text);

// A decoded call, ready for the router.
struct InvokeRequest {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  Url url;  // the calling page
  Body body;
  Headers headers;
  std::string invoke_key;
};

// ---- Scheme transport -------------------------------------------------------

enum class WebviewPresence { Present, Gone };

// Either a request for the router, or a reply to send at once (OPTIONS, a wrong
// method, a vanished web view, or a request that does not decode).
using SchemeDecoded = std::variant<InvokeRequest, platform::SchemeResponse>;

// UI thread. Checks, in this order: method (OPTIONS answered, anything but POST
// refused), web view presence, then the request's fields, stopping at the first
// failure with a 500 reply that carries its text.
[[nodiscard]] SchemeDecoded decode_scheme_request(platform::SchemeRequest request,
                                                  WebviewPresence presence = WebviewPresence::Present);

// UI thread. Answers a request that arrived after its web view's handlers were
// gone, as every reply: OPTIONS and wrong methods as usual, anything else 500
// "failed to acquire webview reference", each with the headers every reply carries.
void answer_without_webview(platform::SchemeRequest request, platform::SchemeRespond respond);

// Any thread. The scheme reply for a command's response.
[[nodiscard]] platform::SchemeResponse scheme_reply(Response response);
// A 500 "text/plain" reply with `text`, with the headers every reply carries.
[[nodiscard]] platform::SchemeResponse scheme_failure(std::string_view text);

// ---- Message transport ------------------------------------------------------

struct MessageRequest {
  InvokeRequest request;
  // The page's `customProtocolIpcBlocked`: when set, every answer goes back by
  // script evaluation rather than through a channel.
  bool blocked = false;
};

// The callback and error ids a page named beside a posted text.
struct PostedIds {
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};

// A posted text that does not decode: the console statement that reports it
// and, when the page named the call's ids beside the text, the statement that
// rejects the call with the decoder's message, as a scheme request that does
// not decode is answered with it. Without ids nothing can be answered.
struct MessageRefused {
  std::string console;
  std::optional<std::string> rejection;
};

// Either a request for the router, or the scripts to evaluate in the page instead.
using MessageDecoded = std::variant<MessageRequest, MessageRefused>;

// UI thread. `origin` is the serialised origin of the exact document that
// posted `message` ("null" for an opaque one, which is refused as no valid
// URL); `ids`, the ids the page named beside it. A text that decodes is
// answered through the ids it holds itself.
[[nodiscard]] MessageDecoded decode_message(std::string_view message, std::string_view origin,
                                            std::optional<PostedIds> ids = std::nullopt,
                                            DeliveryForm form = DeliveryForm::TwoArguments);

// Length rules of the delivery statement's argument.
struct DeliveryLimits {
  // Object and array texts longer than this go through `JSON.parse`.
  std::size_t wrap_above = 10240;
  // ...unless the wrapped form would be this long or longer.
  std::size_t wrapped_below = 1073741822;
};

// The statement that hands the value of `json_text` to callback `id`, in `form`.
[[nodiscard]] std::string delivery_statement(std::uint32_t id, std::string_view json_text,
                                             const DeliveryLimits& limits = {},
                                             DeliveryForm form = DeliveryForm::TwoArguments);

struct MessageReplyTarget {
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string command;
  bool blocked = false;
};

// JSON answers of posted calls up to this size go into the page by one evaluated
// statement; larger objects and arrays through the channel, which parks them for
// the page to fetch over the scheme. One statement is the faster of the two up to
// here (bench/README.md).
inline constexpr std::size_t kMessageAnswerByScriptLimit = 1 << 20;

// Sends a success response (JSON text or raw bytes) to the page through a channel
// bound to `id`.
using ChannelSend = std::function<void(std::uint32_t id, Response value)>;

// Any thread. The script that delivers `response` into the page, or nullopt when
// it went through `channel` instead. Without a `channel` every answer goes by script.
[[nodiscard]] std::optional<std::string> message_reply(Response response,
                                                       const MessageReplyTarget& target,
                                                       const ChannelSend& channel,
                                                       DeliveryForm form = DeliveryForm::TwoArguments);

}  // namespace bw::bridge
