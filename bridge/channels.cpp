#include "bridge/channels.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "base/random.hpp"
#include "base/utf8.hpp"
#include "bridge/webviews.hpp"

namespace bw::bridge {
std::string byte_array_literal(std::span<const std::uint8_t> bytes) {
  std::string out;
  // A byte needs at most three digits and a comma, and the brackets take two more, so the string
  // never regrows: three bytes reserve 14 characters, and "[255,255,255]" uses 13.
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ',';
    // The largest value, 255, fits in `digits`, so the conversion cannot run out of room and `ec`
    // needs no check. The buffer is not null-terminated, hence the append up to `end`.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, bytes[i]);
    out.append(digits, end);
  }
  out += ']';
  return out;
}

namespace {

// The statement that hands `argument` to the page's callback, written as its two
// ends around the argument, so that a long argument can be written in place.
void open_run_callback(std::string& out, std::uint32_t callback_id) {
  fmt::format_to(std::back_inserter(out), "window.__BRIDGE_INTERNALS__.runCallback({}, ", callback_id);
}
void close_run_callback(std::string& out) { out += ')'; }

std::string run_callback(std::uint32_t callback_id, std::string_view argument) {
  std::string out;
  // The fixed text and a ten-digit id come to 53 characters, so 64 extra leaves room for any
  // callback id.
  out.reserve(argument.size() + 64);
  open_run_callback(out, callback_id);
  out += argument;
  close_run_callback(out);
  return out;
}

// "new Uint8Array([1,2,3]).buffer": the page receives an ArrayBuffer.
std::string array_buffer_expression(const Bytes& bytes) {
  return "new Uint8Array(" + byte_array_literal(bytes) + ").buffer";
}

// Fetches the payload parked under `data_id` over the scheme transport, which
// carries bytes as they are, and hands it to the callback: bare, or as message
// number `index` of a channel. The page's bridge does the fetch with what it
// held before the page's own scripts ran.
std::string fetch_statement(std::uint32_t callback_id, std::uint32_t data_id, std::optional<std::uint32_t> index) {
  if (!index) return fmt::format("window.__BRIDGE_INTERNALS__.fetchParked({}, {})", callback_id, data_id);
  return fmt::format("window.__BRIDGE_INTERNALS__.fetchParked({}, {}, {})", callback_id, data_id, *index);
}

// Both limits are exclusive: 8191 characters of text go direct and 8192 are parked, while for
// bytes the switch is between 1023 and 1024. Bytes grow when written as a literal, up to four
// characters each, so 1023 of them can take about 4 KB of script.
bool is_direct(const ChannelPayload& payload) {
  if (const auto* text = std::get_if<std::string>(&payload)) return text->size() < kDirectJsonLimit;
  return std::get<Bytes>(payload).size() < kDirectBytesLimit;
}

std::string direct_expression(const ChannelPayload& payload) {
  // JSON text is used as JavaScript source here, so the page gets the value without a parse step
  // of its own.
  if (const auto* text = std::get_if<std::string>(&payload)) return *text;
  return array_buffer_expression(std::get<Bytes>(payload));
}

// An empty `ran` takes the plain path, so `evaluate_then` is only ever given something callable.
bool evaluate(WebviewHandle& webview, std::string script, std::function<void()> ran) {
  if (ran) return webview.evaluate_then(std::move(script), std::move(ran));
  return webview.evaluate(std::move(script));
}

// Queues `script`, or fails when the web view is gone.
Result<> queue(WebviewHandle& webview, std::string script, std::function<void()> ran) {
  if (evaluate(webview, std::move(script), std::move(ran))) return {};
  return std::unexpected(webview_gone(webview.label()));
}

// The argument a channel's callback gets for its message number `index`, as its
// two ends and whole.
void open_indexed_message(std::string& out) { out += "{ message: "; }
void close_indexed_message(std::string& out, std::uint32_t index) {
  fmt::format_to(std::back_inserter(out), ", index: {} }}", index);
}

std::string indexed_message(std::string_view message, std::uint32_t index) {
  std::string out;
  // The wrapper's fixed text is 22 characters and an index has at most ten digits, which makes
  // exactly 32.
  out.reserve(message.size() + 32);
  open_indexed_message(out);
  out += message;
  close_indexed_message(out, index);
  return out;
}

// Queues the statement that delivers `payload`, bare or as message number
// `index` of a channel. A parked payload belongs to the document the statement
// goes to, and is released when that document is gone before it ran.
Result<> deliver_payload(WebviewHandle& webview, std::uint32_t callback_id, ChannelPayload payload,
                         PendingPayloads& pending, std::optional<std::uint32_t> index,
                         std::function<void()> ran = nullptr) {
  if (is_direct(payload)) {
    std::string message = direct_expression(payload);
    return queue(webview, run_callback(callback_id, index ? indexed_message(message, *index) : message),
                 std::move(ran));
  }
  const platform::DocumentRef* document = webview.document();
  const std::uint32_t data_id = pending.park(std::move(payload), document ? *document : platform::DocumentRef{});
  bool queued = webview.evaluate_or_drop(fetch_statement(callback_id, data_id, index),
                                         [&pending, data_id, ran = std::move(ran)](bool took) {
                                           if (!took) (void)pending.take(data_id);
                                           if (ran) ran();
                                         });
  // No page was told the id, so nobody could ever fetch it.
  if (!queued) {
    (void)pending.take(data_id);
    return std::unexpected(webview_gone(webview.label()));
  }
  return {};
}

}  // namespace

// "__CHANNEL__:7" gives 7. A non-string, a missing prefix and a tail that is not a 32-bit decimal
// number all fall through to the same refusal.
Result<std::uint32_t> parse_channel_value(const Json& value) {
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with(kChannelPrefix)) {
      if (auto id = base::parse_decimal_u32(text.substr(kChannelPrefix.size()))) return *id;
    }
  }
  std::string shown;
  if (value.is_string()) {
    shown = value.get<std::string>();
  } else {
    // The `replace` handler substitutes invalid UTF-8 inside the value, where the default one
    // would throw while the refusal is being built.
    shown = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return fail(fmt::format("invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format",
                          shown));
}

PendingPayloads& PendingPayloads::shared() {
  // Constructed on first use; the language makes that initialization happen once even when several
  // threads arrive together.
  static PendingPayloads table;
  return table;
}

std::uint32_t PendingPayloads::park(ChannelPayload payload, platform::DocumentRef owner) {
  std::lock_guard lock(mutex_);
  // Drawn from the random source, and again while taken, so that no page can
  // name another's data by counting.
  std::uint32_t id = random_u32();
  while (table_.contains(id)) id = random_u32();
  table_.insert_or_assign(id, Parked{std::move(payload), std::move(owner)});
  return id;
}

std::optional<ChannelPayload> PendingPayloads::take(std::uint32_t data_id) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(data_id);
  if (it == table_.end()) return std::nullopt;
  ChannelPayload payload = std::move(it->second.payload);
  table_.erase(it);
  return payload;
}

std::optional<ChannelPayload> PendingPayloads::take_for(std::uint32_t data_id, const platform::DocumentRef& fetcher) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(data_id);
  // Another document's data stays where it is, for the document it is meant for.
  if (it == table_.end() || !(it->second.owner == fetcher)) return std::nullopt;
  ChannelPayload payload = std::move(it->second.payload);
  table_.erase(it);
  return payload;
}

std::size_t PendingPayloads::size() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

Channel::Channel(std::shared_ptr<WebviewHandle> webview, std::uint32_t callback_id,
                 PendingPayloads& pending)
    : webview_(std::move(webview)), callback_id_(callback_id), pending_(pending) {}

Channel::~Channel() {
  // No holder is left, so no send can race with reading the counter.
  if (!webview_) return;
  // The counter holds the number after the last one used: after messages 0, 1 and 2 the end
  // message says index 3, which tells the page how many to wait for.
  const std::uint32_t n = next_index_.load();
  try {
    (void)webview_->evaluate(run_callback(callback_id_, fmt::format("{{ end: true, index: {} }}", n)));
  } catch (...) {
    // A destructor must not throw; a lost end message only leaves the page waiting.
  }
}

Result<> Channel::send_json_text(std::string json_text) { return deliver(std::move(json_text)); }

Result<> Channel::send_bytes(Bytes bytes) { return deliver(std::move(bytes)); }

Result<> Channel::send(const Json& message) {
  std::string text;
  try {
    // Serialized before `deliver` takes an index, so a message that cannot be written as JSON
    // leaves no gap in the numbering.
    text = to_json_text(message);
  } catch (const std::exception& e) {
    return fail("JSON error: " + json_message(e));
  }
  return send_json_text(std::move(text));
}

Result<> Channel::send_json_text_then(std::string json_text, std::function<void()> ran) {
  return deliver(std::move(json_text), std::move(ran));
}

// `size` is only a reservation hint, and a wrong one costs a reallocation at most. `write`
// receives the buffer with the opening text already in it, so it must append and leave the
// existing content alone.
Result<> Channel::send_expression_then(std::size_t size, const std::function<void(std::string&)>& write,
                                       std::function<void()> ran) {
  if (!webview_) return std::unexpected(webview_gone(""));
  const std::uint32_t index = next_index_.fetch_add(1);
  std::string script;
  script.reserve(size + 96);
  open_run_callback(script, callback_id_);
  open_indexed_message(script);
  write(script);
  close_indexed_message(script, index);
  close_run_callback(script);
  return queue(*webview_, std::move(script), std::move(ran));
}

Result<> Channel::deliver(ChannelPayload payload, std::function<void()> ran) {
  if (!webview_) return std::unexpected(webview_gone(""));
  const std::uint32_t index = next_index_.fetch_add(1);
  return deliver_payload(*webview_, callback_id_, std::move(payload), pending_, index, std::move(ran));
}

Result<std::shared_ptr<Channel>> channel_from_argument(const Json& value,
                                                       std::shared_ptr<WebviewHandle> webview,
                                                       PendingPayloads& pending) {
  auto id = BW_TRY(parse_channel_value(value));
  return std::make_shared<Channel>(std::move(webview), id, pending);
}

Result<std::shared_ptr<Channel>> channel_argument(const Args& args, std::string_view key,
                                                  std::shared_ptr<WebviewHandle> webview,
                                                  PendingPayloads& pending) {
  auto value = BW_TRY(args.required_value(key));
  auto channel = channel_from_argument(*value, std::move(webview), pending);
  if (!channel) return std::unexpected(args.invalid(key, channel.error().message));
  return channel;
}

Result<> send_to_callback(WebviewHandle& webview, std::uint32_t callback_id, ChannelPayload payload,
                          PendingPayloads& pending) {
  return deliver_payload(webview, callback_id, std::move(payload), pending, std::nullopt);
}

std::span<const Command> ChannelService::commands() const {
  // Static storage is required because the returned span points into this array after the call
  // ends.
  static constexpr Command kCommands[] = {
      command<&ChannelService::fetch>("fetch"),
  };
  return kCommands;
}

void ChannelService::fetch(const Args& args, Resolver resolver) {
  const std::string* header = find_header(args.call().headers, kChannelIdHeader);
  auto data_id = header ? base::parse_decimal_u32(*header) : std::nullopt;
  if (!data_id) return resolver.reject("missing channel id header");
  const platform::DocumentRef* fetcher = args.call().webview ? args.call().webview->document() : nullptr;
  auto payload = pending_.take_for(*data_id, fetcher ? *fetcher : platform::DocumentRef{});
  if (!payload) return resolver.reject("data not found");
  if (auto* bytes = std::get_if<Bytes>(&*payload)) return resolver.resolve_bytes(std::move(*bytes));
  // Parked JSON text is answered as it is, without parsing it again.
  Response response;
  response.kind = Response::Kind::Json;
  response.json_text = std::move(std::get<std::string>(*payload));
  resolver.respond(std::move(response));
}

}  // namespace bw::bridge
