/*
 * Translates between what a page sends and the requests and responses the bridge works with, over
 * two transports. A scheme request goes through decode_scheme_request, which gives either a
 * decoded request or a finished response, and its result goes back through scheme_reply. A posted
 * message goes through decode_message, and its result through message_reply, which either returns
 * script text to run in the page or hands the response to a channel. Both decoders copy the invoke
 * key into the request without comparing it, so the receiver has to do that before acting on the
 * command. JSON from either side passes the same depth limit in parse_json_limited.
 */
#include "bridge/protocol.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "bridge/args.hpp"
#include "bridge/decode.hpp"
#include "bridge/page_scripts.hpp"

namespace bw::bridge {
namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kBytesType = "application/octet-stream";
constexpr std::string_view kTextType = "text/plain";

// What an HTTP header value must be to be read as text: visible ASCII, spaces
// and tabs.
bool is_visible_ascii(std::string_view value) {
  // The cast matters where char is signed: a byte of 0x80 or above would otherwise compare as
  // negative. DEL (0x7F) is refused, and an empty value passes.
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7E);
  });
}

bool is_token_char(char c) {
  if (is_ascii_alnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "type/subtype" in lower case, parameters dropped; nullopt when the essence is
// not two non-empty tokens around one "/".
std::optional<std::string> parse_media_type(std::string_view value) {
  // Without a ";" the whole value is taken. " Application/JSON ; charset=utf-8" becomes
  // "application/json", while "a/b/c" is refused because "/" is not a token character and the
  // split is made at the first one.
  std::string_view essence = trim(value.substr(0, value.find(';')));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = essence.substr(0, slash), subtype = essence.substr(slash + 1);
  auto all_tokens = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char);
  };
  if (!all_tokens(type) || !all_tokens(subtype)) return std::nullopt;
  return ascii_lowercase(essence);
}

// Goes on failures as well as successes: without these headers a page of another origin could read
// neither the body nor kResponseHeader.
void add_common_headers(platform::SchemeResponse& r) {
  r.headers.push_back({"Access-Control-Allow-Origin", "*"});
  r.headers.push_back({"Access-Control-Expose-Headers", std::string(kResponseHeader)});
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A header that must be present and readable as text. `missing` and `not_text`
// are the failure texts.
Result<std::string_view> text_header(const Headers& headers, std::string_view name,
                                     std::string_view missing, std::string_view not_text) {
  const std::string* value = find_header(headers, name);
  if (!value) return fail(std::string(missing));
  if (!is_visible_ascii(*value)) return fail(std::string(not_text));
  // The view points into `headers`, so it is valid only while they are neither changed nor moved.
  return std::string_view(*value);
}

Result<std::uint32_t> id_header(const Headers& headers, std::string_view name,
                                std::string_view label) {
  auto text = BW_TRY(text_header(headers, name, fmt::format("missing {} header", name),
                                 fmt::format("Bridge {} header value must be a string", label)));
  auto id = base::parse_decimal_u32(text);
  if (!id) return fail(fmt::format("Bridge {} header value must be a numeric string", label));
  return *id;
}

// Consumes the request, even when it fails part way. The order of the checks decides which failure
// text a page sees when several things are wrong: content type, key, origin, callback and error
// ids, then the body.
Result<InvokeRequest> decode_fields(platform::SchemeRequest& request) {
  InvokeRequest out;
  std::string_view path = request.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  // The whole path is the command, so an encoded slash belongs to its name: "/a%2Fb" gives "a/b".
  // Bytes that are not valid UTF-8 do not make the request fail.
  out.command = base::utf8_lossy(percent_decode(path));

  Bytes body = std::move(request.body);

  // A Content-Type that is missing or not visible ASCII leaves the body as raw bytes; one that is
  // readable but malformed fails the request.
  std::string media_type(kBytesType);
  if (const std::string* ct = find_header(request.headers, "Content-Type");
      ct && is_visible_ascii(*ct)) {
    auto parsed = parse_media_type(*ct);
    if (!parsed) return fail("unknown content type");
    media_type = std::move(*parsed);
  }

  auto key = BW_TRY(text_header(request.headers, kInvokeKeyHeader, "missing Bridge-Invoke-Key header",
                                "Bridge invoke key header value must be a string"));
  out.invoke_key = std::string(key);

  auto origin = BW_TRY(text_header(request.headers, "Origin", "missing Origin header",
                                   "Origin header value must be a string"));
  auto url = Url::parse(origin);
  if (!url) return fail("Origin header is not a valid URL");
  out.url = std::move(*url);

  out.callback = BW_TRY(id_header(request.headers, kCallbackHeader, "callback"));
  out.error = BW_TRY(id_header(request.headers, kErrorHeader, "error"));

  if (media_type == kBytesType) {
    out.body = std::move(body);
  } else if (media_type == kJsonType) {
    // An empty JSON body counts as an empty object, where the parser would report an error.
    if (body.empty()) {
      out.body = Json::object();
    } else {
      out.body = BW_TRY(parse_json_limited(
          std::string_view(reinterpret_cast<const char*>(body.data()), body.size())));
    }
  } else {
    return fail(fmt::format("content type {} is not implemented", media_type));
  }

  // Moved last, because the lookups above return pointers and views into these headers.
  out.headers = std::move(request.headers);
  return out;
}

// Deepest nesting of arrays and objects in JSON text, stopping as soon as it
// passes `limit`. Brackets inside strings do not count.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  // Works on malformed text too, as it does not match bracket kinds. `[{"a":"["}]` gives 2, since
  // the bracket in the string is skipped. The result is never more than limit + 1.
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // `deepest` keeps the maximum while `depth` falls again at closing brackets. A closing
      // bracket with nothing open is ignored below, which keeps the unsigned depth from wrapping
      // around.
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// ---- Posted messages --------------------------------------------------------

struct MessageFields {
  std::string cmd;
  std::uint32_t callback = 0, error = 0;
  Json payload;
  Headers headers;
  bool blocked = false;
  std::string key;
};

// Reads the fields in a fixed order and stops at the first one that is missing or of the wrong
// type, so a message with several faults reports only the earliest.
Result<MessageFields> read_message(std::string_view message) {
  auto parsed = BW_TRY(parse_json_limited(message));
  Json& root = parsed;
  if (!root.is_object()) return fail(json_type_message(root, "struct Message"));

  MessageFields f;
  // The pointer refers into `root` and lasts only as long as that member stays in place.
  auto field = [&](std::string_view name) -> const Json* {
    auto it = root.find(name);
    return it == root.end() ? nullptr : &*it;
  };
  auto string_field = [&](std::string_view name, std::string& out) -> Result<void> {
    const Json* v = field(name);
    if (!v) return fail(missing_field(name));
    if (!v->is_string()) return fail(json_type_message(*v, "a string"));
    out = v->get<std::string>();
    return {};
  };
  auto id_field = [&](std::string_view name, std::uint32_t& out) -> Result<void> {
    const Json* v = field(name);
    if (!v) return fail(missing_field(name));
    out = BW_TRY(decode_json_integer<std::uint32_t>(*v));
    return {};
  };

  BW_TRY(string_field("cmd", f.cmd));
  BW_TRY(id_field("callback", f.callback));
  BW_TRY(id_field("error", f.error));

  const Json* payload = field("payload");
  if (!payload) return fail(missing_field("payload"));
  // The presence check has to come first, because operator[] would insert a null for a missing
  // name. A payload that is present but null is accepted.
  f.payload = std::move(root["payload"]);

  // Options, its headers and its flag may each be absent or null, which leaves the defaults. A
  // wrong type in one of them fails the whole message.
  if (const Json* options = field("options"); options && !options->is_null()) {
    if (!options->is_object()) return fail(json_type_message(*options, "struct Options"));
    if (auto h = options->find("headers"); h != options->end() && !h->is_null()) {
      if (!h->is_object()) return fail(json_type_message(*h, "a map"));
      for (const auto& [name, value] : h->items()) {
        if (!value.is_string()) return fail(json_type_message(value, "a string"));
        f.headers.push_back({name, value.get<std::string>()});
      }
    }
    if (auto b = options->find("customProtocolIpcBlocked"); b != options->end() && !b->is_null()) {
      if (!b->is_boolean()) return fail(json_type_message(*b, "a boolean"));
      f.blocked = b->get<bool>();
    }
  }

  BW_TRY(string_field("__BRIDGE_INVOKE_KEY__", f.key));
  return f;
}

std::string console_error(std::string_view text) {
  return "console.error(" + js_string_literal(text) + ")";
}

std::string bytes_as_json_array(const Bytes& bytes) {
  std::string out;
  // Four characters a byte cover three digits and a comma, and two more the brackets. The bytes 1
  // and 255 give "[1,255]", 7 characters of the 10 reserved.
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    fmt::format_to(std::back_inserter(out), "{}", bytes[i]);
  }
  out.push_back(']');
  return out;
}

// Looks only at the first character, so text that starts with white space counts as neither.
bool is_object_or_array_text(std::string_view json_text) {
  return !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
}

// The two ends that json_parse_call puts around the escaped text.
constexpr std::string_view kJsonParseOpen = "JSON.parse('";
// delivery_statement computes the wrapped length from these two constants, so they must stay equal
// to what json_parse_call writes.
constexpr std::string_view kJsonParseClose = "')";

}  // namespace

// ---- Forms -------------------------------------------------------------------

std::string encode_uri_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Works byte by byte, so a character of several UTF-8 bytes becomes several escapes. ":" is
    // 0x3A: the high half gives "3", the low half "A", and the result is "%3A".
    auto u = static_cast<unsigned char>(c);
    bool unreserved = is_ascii_alnum(u) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xF]);
    }
  }
  return out;
}

// The protocol becomes either the scheme itself or a subdomain under page_scheme. The path is
// encoded as one segment, its slashes included.
std::string TransportForms::file_src_url(std::string_view path, std::string_view protocol) const {
  switch (file_src) {
    case FileSrc::SchemePerProtocol:
      return fmt::format("{}://localhost/{}", protocol, encode_uri_component(path));
    case FileSrc::LocalhostSubdomain:
      return fmt::format("{}://{}.localhost/{}", page_scheme, protocol, encode_uri_component(path));
  }
  return {};
}

// The command takes the place of the path; decode_fields undoes the encoding when the request
// arrives.
std::string TransportForms::ipc_url(std::string_view command) const {
  return file_src_url(command, "ipc");
}

TransportForms TransportForms::linux() {
  // The page scheme is empty because the SchemePerProtocol form does not use it.
  return TransportForms{"linux", FileSrc::SchemePerProtocol, "", DeliveryForm::OneJsonArgument};
}

TransportForms TransportForms::windows(Https https) {
  return TransportForms{"windows", FileSrc::LocalhostSubdomain, https == Https::Yes ? "https" : "http"};
}

Result<Json> parse_json_limited(std::string_view text) {
  // Calls are nearly always valid: the quick reader takes them, and anything it
  // declines goes through the checks below for the text the page is answered with.
  if (auto quick = read_json_quickly(text, kMaxJsonDepth)) return std::move(*quick);
  // Runs before the full parser, so text that is both too deep and malformed is reported as too
  // deep. Exactly kMaxJsonDepth levels still pass.
  if (nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth) {
    return fail(fmt::format("recursion limit exceeded: JSON nested deeper than {} levels",
                            kMaxJsonDepth));
  }
  try {
    return Json::parse(text);
  } catch (const std::exception& e) {
    return fail(json_message(e));
  }
}

// ---- Scheme transport ---------------------------------------------------------

platform::SchemeResponse scheme_failure(std::string_view text) {
  // Reports that a call could not be decoded. It has status 500 and no kResponseHeader, whereas a
  // command's own error leaves through scheme_reply with that header set to "error".
  platform::SchemeResponse r;
  r.status = 500;
  r.content_type = std::string(kTextType);
  r.body = to_bytes(text);
  add_common_headers(r);
  return r;
}

SchemeDecoded decode_scheme_request(platform::SchemeRequest request, WebviewPresence presence) {
  // Browsers send this preflight before a cross-origin request with custom headers. It is answered
  // before the presence check, so it succeeds even when the web view is gone.
  if (request.method == "OPTIONS") {
    platform::SchemeResponse r;
    r.headers.push_back({"Access-Control-Allow-Headers", "*"});
    add_common_headers(r);
    return r;
  }
  if (request.method != "POST") {
    platform::SchemeResponse r;
    r.status = 405;
    r.content_type = std::string(kTextType);
    r.body = to_bytes("only POST and OPTIONS are allowed");
    add_common_headers(r);
    return r;
  }
  // With Gone, each path through this function ends in a response and not in a request.
  // answer_without_webview relies on that.
  if (presence == WebviewPresence::Gone) return scheme_failure("failed to acquire webview reference");

  auto decoded = decode_fields(request);
  if (!decoded) return scheme_failure(decoded.error().message);
  return std::move(*decoded);
}

void answer_without_webview(platform::SchemeRequest request, platform::SchemeRespond respond) {
  auto decoded = decode_scheme_request(std::move(request), WebviewPresence::Gone);
  // std::get throws if the other alternative is held, which the Gone argument rules out.
  respond(std::get<platform::SchemeResponse>(std::move(decoded)));
}

platform::SchemeResponse scheme_reply(Response response) {
  platform::SchemeResponse r;
  switch (response.kind) {
    case Response::Kind::Json:
      r.content_type = std::string(kJsonType);
      r.headers.push_back({std::string(kResponseHeader), "ok"});
      r.body = to_bytes(response.json_text);
      break;
    case Response::Kind::Bytes:
      r.content_type = std::string(kBytesType);
      r.headers.push_back({std::string(kResponseHeader), "ok"});
      r.body = std::move(response.bytes);
      break;
    case Response::Kind::Error: {
      r.content_type = std::string(kJsonType);
      r.headers.push_back({std::string(kResponseHeader), "error"});
      std::string text;
      // Writing the error as JSON can throw. The page then gets a quoted message in its place,
      // still marked as an error.
      try {
        text = to_json_text(response.error);
      } catch (const std::exception& e) {
        text = js_string_literal("JSON error: " + json_message(e));
      }
      r.body = to_bytes(text);
      break;
    }
  }
  add_common_headers(r);
  return r;
}

// ---- Message transport --------------------------------------------------------

MessageDecoded decode_message(std::string_view message, std::string_view origin,
                              std::optional<PostedIds> ids, DeliveryForm form) {
  // The console text is always produced; the rejection needs `ids`, which come from outside the
  // message because its own ids may be unreadable.
  auto refuse = [&](std::string_view console_text, std::string_view reason) {
    MessageRefused out{console_error(console_text), std::nullopt};
    if (ids) out.rejection = delivery_statement(ids->error, js_string_literal(reason), {}, form);
    return out;
  };
  auto fields = read_message(message);
  if (!fields) return refuse("JSON error: " + fields.error().message, fields.error().message);
  auto url = Url::parse(origin);
  if (!url) {
    constexpr std::string_view kNoUrl = "the page that posted the message has no valid URL";
    return refuse(kNoUrl, kNoUrl);
  }

  MessageRequest out;
  out.request.command = std::move(fields->cmd);
  out.request.callback = fields->callback;
  out.request.error = fields->error;
  out.request.url = std::move(*url);
  out.request.body = std::move(fields->payload);
  out.request.headers = std::move(fields->headers);
  out.request.invoke_key = std::move(fields->key);
  out.blocked = fields->blocked;
  return out;
}

// The JSON text is pasted into script unescaped unless it gets wrapped, so it must already be
// valid JSON. The limits play no part in the OneJsonArgument form.
std::string delivery_statement(std::uint32_t id, std::string_view json_text,
                               const DeliveryLimits& limits, DeliveryForm form) {
  if (form == DeliveryForm::OneJsonArgument) {
    constexpr std::string_view kOpen = "window.__BRIDGE_INTERNALS__.deliver([";
    std::string out;
    // Twelve leaves room for a 32-bit id of up to ten digits and its comma. Id 7 with {"a":1}
    // gives the argument [7,{"a":1}].
    out.reserve(kOpen.size() + 12 + json_text.size() + 2);
    out.append(kOpen);
    fmt::format_to(std::back_inserter(out), "{},", id);
    out.append(json_text);
    out.append("])");
    return out;
  }
  std::string_view prefix = "window.__BRIDGE_INTERNALS__.runCallback(";
  std::string id_text = fmt::format("{}, ", id);

  bool wrap = false;
  if (json_text.size() > limits.wrap_above && is_object_or_array_text(json_text)) {
    // Each single quote or backslash gains one character when escaped. A text of 10000 characters
    // with 50 of them has a wrapped length of 12 + 10000 + 50 + 2 = 10064, which must be below
    // wrapped_below.
    std::size_t escapes = static_cast<std::size_t>(
        std::count_if(json_text.begin(), json_text.end(), [](char c) { return c == '\'' || c == '\\'; }));
    std::size_t wrapped = kJsonParseOpen.size() + json_text.size() + escapes + kJsonParseClose.size();
    wrap = wrapped < limits.wrapped_below;
  }

  std::string out;
  // The eighth is only an estimate for the escapes; more of them cost a reallocation, nothing
  // else.
  out.reserve(prefix.size() + id_text.size() + json_text.size() + (wrap ? json_text.size() / 8 + 16 : 0) + 1);
  out.append(prefix);
  out.append(id_text);
  if (wrap) out.append(json_parse_call(json_text));
  else out.append(json_text);
  out.push_back(')');
  return out;
}

// A returned statement is for the caller to run in the page; nullopt means the channel has taken
// the response. Errors go by script whatever their size.
std::optional<std::string> message_reply(Response response, const MessageReplyTarget& target,
                                         const ChannelSend& channel, DeliveryForm form) {
  // Testing `channel` here also guards the calls below, since calling an empty std::function
  // throws.
  bool by_script = target.blocked || target.command == kChannelFetchCommand || !channel;
  switch (response.kind) {
    case Response::Kind::Error: {
      try {
        return delivery_statement(target.error, to_json_text(response.error), {}, form);
      } catch (const std::exception& e) {
        return delivery_statement(target.error, js_string_literal("JSON error: " + json_message(e)), {},
                                  form);
      }
    }
    case Response::Kind::Json:
      // Strings, numbers and other scalars go by script however long they are. An object or array
      // of exactly kMessageAnswerByScriptLimit bytes still does, and one byte more goes to the
      // channel.
      if (by_script || !is_object_or_array_text(response.json_text) ||
          response.json_text.size() <= kMessageAnswerByScriptLimit) {
        return delivery_statement(target.callback, response.json_text, {}, form);
      }
      channel(target.callback, std::move(response));
      return std::nullopt;
    case Response::Kind::Bytes:
      // Size does not matter for bytes: they take the channel whenever it can be used, and
      // otherwise become an array of numbers, "[]" when empty.
      if (by_script) return delivery_statement(target.callback, bytes_as_json_array(response.bytes), {}, form);
      channel(target.callback, std::move(response));
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace bw::bridge
