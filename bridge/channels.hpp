#pragma once
// Channels: one-way streams of messages from native code to one callback in one
// page. Small messages are written into the delivery statement; large ones are
// parked here and fetched by the page with the channel fetch command.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "base/bytes.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/args.hpp"
#include "bridge/call.hpp"
#include "bridge/service.hpp"

namespace bw::bridge {

// "[1,2,3]": bytes as a JavaScript array literal, for statements sent to a page.
[[nodiscard]] std::string byte_array_literal(std::span<const std::uint8_t> bytes);

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelIdHeader = "Bridge-Channel-Id";
// JSON texts shorter than this go straight into the delivery statement.
inline constexpr std::size_t kDirectJsonLimit = 8192;
// Raw payloads shorter than this go straight into the delivery statement.
inline constexpr std::size_t kDirectBytesLimit = 1024;

// The callback id in a channel value "__CHANNEL__:ID". The refusal shows a string
// argument as its text and any other value as its JSON text.
[[nodiscard]] Result<std::uint32_t> parse_channel_value(const Json& value);

// A parked message: JSON text, or raw bytes.
using ChannelPayload = std::variant<std::string, Bytes>;

// The run's payloads waiting to be fetched, each for the document it was sent
// to. Thread-safe: one lock guards the table. Data ids come from the random
// source.
class PendingPayloads {
 public:
  // The table of this program run.
  static PendingPayloads& shared();

  // Any thread. Parks `payload` for `owner` under a fresh data id.
  [[nodiscard]] std::uint32_t park(ChannelPayload payload, platform::DocumentRef owner = {});
  // Any thread. Takes the payload out, whoever it was for; a payload can be taken once.
  [[nodiscard]] std::optional<ChannelPayload> take(std::uint32_t data_id);
  // Any thread. Takes the payload out only for the document it was parked for.
  [[nodiscard]] std::optional<ChannelPayload> take_for(std::uint32_t data_id, const platform::DocumentRef& fetcher);
  [[nodiscard]] std::size_t size() const;

 private:
  struct Parked {
    ChannelPayload payload;
    platform::DocumentRef owner;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Parked> table_;  // by data id
};

// A channel bound to callback `callback_id` of one web view, whose messages
// carry a running index. Held through shared_ptr: when the last holder lets go,
// the destructor sends the end message, which therefore goes out exactly once.
//
// Thread-safe: send() may be called from several threads at once; each message
// takes a distinct index from an atomic counter.
class Channel {
 public:
  Channel(std::shared_ptr<WebviewHandle> webview, std::uint32_t callback_id,
          PendingPayloads& pending = PendingPayloads::shared());
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  [[nodiscard]] std::uint32_t callback_id() const { return callback_id_; }
  [[nodiscard]] const std::shared_ptr<WebviewHandle>& webview() const { return webview_; }

  // Any thread. Fails only when the statement cannot be queued. `json_text`
  // must be JSON text; it is written into the statement as it is.
  [[nodiscard]] Result<> send_json_text(std::string json_text);
  [[nodiscard]] Result<> send_bytes(Bytes bytes);
  [[nodiscard]] Result<> send(const Json& message);
  // As send_json_text(), and `ran` is called once the page has run the delivery
  // statement (see WebviewHandle::evaluate_then); not called when this fails.
  [[nodiscard]] Result<> send_json_text_then(std::string json_text, std::function<void()> ran);
  // Sends a JavaScript expression as the message: always evaluated in place,
  // whatever its size (nothing is parked). `write` appends the expression to the
  // statement being built, about `size` bytes of it, so that a long one is
  // written once, into the buffer the web view takes. `ran` as for
  // send_json_text_then().
  [[nodiscard]] Result<> send_expression_then(std::size_t size, const std::function<void(std::string&)>& write,
                                              std::function<void()> ran);


 private:
  Result<> deliver(ChannelPayload payload, std::function<void()> ran = nullptr);

  std::shared_ptr<WebviewHandle> webview_;
  std::uint32_t callback_id_;
  PendingPayloads& pending_;
  std::atomic<std::uint32_t> next_index_{0};
};

// The channel named by a command argument, bound to the calling web view.
[[nodiscard]] Result<std::shared_ptr<Channel>> channel_from_argument(
    const Json& value, std::shared_ptr<WebviewHandle> webview,
    PendingPayloads& pending = PendingPayloads::shared());

// The same for argument `key` of a call, with the call's refusal texts.
[[nodiscard]] Result<std::shared_ptr<Channel>> channel_argument(
    const Args& args, std::string_view key, std::shared_ptr<WebviewHandle> webview,
    PendingPayloads& pending = PendingPayloads::shared());

// One answer of the message transport, delivered to callback `callback_id`:
// the message itself, with no index and no end message.
[[nodiscard]] Result<> send_to_callback(WebviewHandle& webview, std::uint32_t callback_id,
                                        ChannelPayload payload,
                                        PendingPayloads& pending = PendingPayloads::shared());

// The "__BRIDGE_CHANNEL__" service: its one command "fetch" hands a parked
// payload to the page, once, as JSON or as raw bytes, by the data id in the
// request header "Bridge-Channel-Id", to the document it was parked for only.
// Runs on the worker pool.
class ChannelService final : public Service {
 public:
  explicit ChannelService(PendingPayloads& pending = PendingPayloads::shared()) : pending_(pending) {}

  std::string_view name() const override { return "__BRIDGE_CHANNEL__"; }
  std::span<const Command> commands() const override;

 private:
  void fetch(const Args& args, Resolver resolver);

  PendingPayloads& pending_;
};

}  // namespace bw::bridge
