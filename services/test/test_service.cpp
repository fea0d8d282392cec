/*
 * Gives tests and benchmarks a service to drive the bridge with: echoes, delayed answers, channel
 * streams and a record of posted messages. Commands are entered in one static table, and the
 * manifest derives its permissions from that same table. Two file-wide lists, each with its own
 * mutex and size bound, collect echo times and posted URLs until a command takes them out and
 * leaves them empty. The grants then open these commands, and some of the shell and window
 * families, to the window "main".
 */
#include "services/test/test_service.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/channels.hpp"
#include "bridge/manifests.hpp"

namespace bw::services::test {

namespace {
using bridge::Args;

// The document URLs of the messages posted since `posted_from` last answered,
// bounded like the echo times.
constexpr std::size_t kMaxPosted = 1 << 10;
// Guards g_posted_from, which is filled from any thread while the command that empties it may be
// running on another.
std::mutex g_posted_mutex;
std::vector<std::string> g_posted_from;

// When `echo` ran, bounded so that a shell left running keeps no growing list.
constexpr std::size_t kMaxEchoTimes = 1 << 16;
// Guards g_echo_times: `echo` on the UI thread and `echo_on_workers` on the pool can append at the
// same moment.
std::mutex g_echo_mutex;
std::vector<std::int64_t> g_echo_times;  // steady clock, microseconds

}  // namespace

std::span<const bridge::Command> TestService::commands() const {
  using bridge::command;
  // Static, so the returned span outlives the service object; test_manifest relies on that with a
  // temporary. `echo` and `echo_on_workers` share one method and so one list of times.
  static constexpr bridge::Command kCommands[] = {
      // Echoing only reads memory: on the UI thread, as the families of its kind.
      command<&TestService::echo>("echo", bridge::Runs::OnUiThread),
      command<&TestService::echo>("echo_on_workers"),
      command<&TestService::echo_times>("echo_times", bridge::Runs::OnUiThread),
      command<&TestService::echo_after>("echo_after"),
      command<&TestService::stream>("stream"),
      command<&TestService::stream_repeat>("stream_repeat"),
      command<&TestService::posted_from>("posted_from"),
  };
  return kCommands;
}

// Once 1024 URLs are waiting, newer ones are dropped and the oldest are kept until posted_from
// empties the list.
void TestService::record_posted_from(std::string url) {
  std::lock_guard lock(g_posted_mutex);
  if (g_posted_from.size() < kMaxPosted) g_posted_from.push_back(std::move(url));
}

Result<Json> TestService::posted_from(const Args&) {
  std::lock_guard lock(g_posted_mutex);
  // Taken and emptied under one lock, so a URL recorded meanwhile lands in this answer or the
  // next, never in neither.
  Json urls = std::exchange(g_posted_from, {});
  return urls;
}

Result<bridge::Reply> TestService::echo(const Args& args) {
  {
    // Read before the lock is taken, so waiting for it does not shift the time. Concurrent echoes
    // may therefore be stored slightly out of order.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard lock(g_echo_mutex);
    if (g_echo_times.size() < kMaxEchoTimes) {
      g_echo_times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    }
  }
  // The body is moved out of the call instead of copied, so nothing may read it from `args`
  // afterwards.
  bridge::Body& body = args.call().body;
  if (auto* bytes = std::get_if<Bytes>(&body)) return bridge::Reply(std::move(*bytes));
  return bridge::Reply(std::move(std::get<Json>(body)));
}

Result<Json> TestService::echo_times(const Args&) {
  std::vector<std::int64_t> times;
  {
    // Only the swap is done under the lock; building the JSON from up to 65536 times would
    // otherwise hold up a concurrent echo.
    std::lock_guard lock(g_echo_mutex);
    times.swap(g_echo_times);
  }
  return Json(std::move(times));
}

void TestService::echo_after(const Args& args, bridge::Resolver resolver) {
  auto ms = args.required<std::uint32_t>("ms");
  if (!ms) return resolver.reject(ms.error().message);
  auto value = args.optional_value("value");
  Json v = (value && *value) ? **value : Json(nullptr);
  // Sleeping in the body would occupy a pool worker for the whole delay. The thread owns its value
  // and resolver, because `args` need not live beyond this call.
  std::thread([ms = *ms, v = std::move(v), resolver = std::move(resolver)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    resolver.resolve(v);
  }).detach();
}

// Stops at the first failed send and answers with that error; messages already sent stay sent. A
// byte message holds its index modulo 256, so {"bytes": 300} carries 0 to 255 and then 0 to 43,
// which lets the receiver check order and length.
Result<> TestService::stream(const Args& args) {
  auto channel = BW_TRY(bridge::channel_argument(args, "channel", args.call().webview));
  auto messages = BW_TRY(args.required<Json>("messages"));
  for (const Json& m : messages) {
    Result<> sent;
    if (m.contains("bytes")) {
      Bytes bytes(m["bytes"].get<std::size_t>());
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
      sent = channel->send_bytes(std::move(bytes));
    } else {
      sent = channel->send(m["json"]);
    }
    if (!sent) return sent;
  }
  return {};  // the channel is let go here: the end message follows
}

Result<> TestService::stream_repeat(const Args& args) {
  auto channel = BW_TRY(bridge::channel_argument(args, "channel", args.call().webview));
  auto count = BW_TRY(args.required<std::uint32_t>("count"));
  auto size = BW_TRY(args.optional<std::uint32_t>("bytes"));
  Json value;
  Bytes pattern;
  // Presence decides, not the value: `bytes` of 0 sends empty byte messages and does not fall back
  // to `json`. When `bytes` is absent, `json` is required even if `count` is 0.
  if (size) {
    pattern.resize(*size);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i);
  } else {
    value = BW_TRY(args.required<Json>("json"));
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // Every message is made and written anew, as a service producing a stream would.
    Result<> sent = size ? channel->send_bytes(pattern) : channel->send(value);
    if (!sent) return sent;
  }
  return {};  // the channel is let go here: the end message follows
}

bridge::Manifest test_manifest() {
  bridge::Manifest m;
  m.key = "test";
  bridge::PermissionSet defaults{"default", "", {}};
  // Each command gets its own allow permission, and all of them enter the default set, so a
  // command added to the table is granted without a change here.
  for (const bridge::Command& command : TestService().commands()) {
    std::string id = bridge::permission_identifier("allow-", command.name);
    m.permissions[id] = bridge::Permission{id, {std::string(command.name)}, {}};
    defaults.permissions.push_back(id);
  }
  m.default_set = defaults;
  return m;
}

bridge::CapabilityGrant test_shell_grant() {
  const bridge::ScopeLists programs{
      {
          Json{{"name", "python3"}, {"cmd", "/usr/bin/python3"}, {"args", true}},
          Json{{"name", "echo-word"}, {"cmd", "echo"}, {"args", Json::array({"-n", Json{{"validator", "\\w+"}}})}},
          Json{{"name", "sleep"}, {"cmd", "sleep"}, {"args", Json::array({Json{{"validator", "[0-9]+"}}})}},
      },
      {}};
  bridge::CapabilityGrant g;
  g.identifier = "test-shell-processes";
  g.windows = {"main"};
  // The same program list is attached to each of the four permissions, so they all carry the same
  // scope entries.
  for (const char* permission : {"shell:allow-execute", "shell:allow-spawn", "shell:allow-stdin-write", "shell:allow-kill"}) {
    g.scoped_permissions.push_back({permission, programs});
  }
  return g;
}

Json test_shell_settings() {
  // A slash needs at least one character after it: "/tmp" matches, "/" alone does not. The other
  // forms need two after the prefix, so "tel:55" matches and "tel:5" does not.
  return Json{{"open", R"((((mailto:\w+)|(tel:\w+)|(https?://\w+)).+|/.+))"}};
}

bridge::CapabilityGrant test_desktop_grant() {
  bridge::CapabilityGrant g;
  g.identifier = "test-desktop";
  g.windows = {"main"};
  g.permissions = {"core:window:allow-request-user-attention", "core:window:allow-set-badge-count",
                   "core:window:allow-set-badge-label", "core:window:allow-set-progress-bar"};
  return g;
}

bridge::CapabilityGrant test_grant() {
  bridge::CapabilityGrant g;
  g.identifier = "test-commands";
  g.windows = {"main"};
  // Refers to the set "default" of the manifest keyed "test"; renaming either there breaks this
  // grant.
  g.permissions = {"test:default"};
  return g;
}

}  // namespace bw::services::test
