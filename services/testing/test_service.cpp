/*
 * Implements the `test` service: commands that echo a body, answer late or send a run of messages
 * into a channel, with the manifest, grants and shell settings that go with them. The table
 * kCommands feeds both commands() and test_manifest, so a new row is offered and gets its
 * permission in one step. Handlers take the call by value and settle its resolver before they
 * return, except echo_after, which hands it to a thread. Echo times and the last posted URL are
 * file-wide state, each behind its own mutex.
 */
#include "services/testing/test_service.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/channels.hpp"
#include "bridge/manifests.hpp"

namespace bw::services {

namespace {
// `echo` and `echo_on_ui` share one member, so both add to the same list of times; a benchmark
// comparing them should call `echo_times` between its runs.
constexpr bridge::Command kCommands[] = {
    {"echo", &bridge::member<TestService, &TestService::echo>},
    {"echo_on_ui", &bridge::member<TestService, &TestService::echo>, bridge::Runs::OnUiThread},
    {"echo_times", &bridge::member<TestService, &TestService::echo_times>},
    {"echo_after", &bridge::member<TestService, &TestService::echo_after>},
    {"stream", &bridge::member<TestService, &TestService::stream>},
    {"stream_repeat", &bridge::member<TestService, &TestService::stream_repeat>},
    {"posted_from", &bridge::member<TestService, &TestService::posted_from>},
};

// Guards g_posted_from, which is written from whatever thread records a message and read by the
// command.
std::mutex g_posted_mutex;
std::string g_posted_from;

// When `echo` ran, bounded so that a shell left running keeps no growing list.
constexpr std::size_t kMaxEchoTimes = 1 << 16;
std::mutex g_echo_mutex;
std::vector<std::int64_t> g_echo_times;  // steady clock, microseconds
}  // namespace

// Overwrites the previous URL, so only the latest one is kept, however many messages arrive
// between two reads.
void TestService::record_posted_from(std::string url) {
  std::lock_guard lock(g_posted_mutex);
  g_posted_from = std::move(url);
}

// Reading does not clear the URL: a second call gives the same answer until another message is
// recorded, and the answer is an empty string before the first.
void TestService::posted_from(bridge::Call call) {
  std::lock_guard lock(g_posted_mutex);
  call.resolver.resolve(g_posted_from);
}

std::span<const bridge::Command> TestService::commands() const { return kCommands; }

void TestService::echo(bridge::Call call) {
  {
    // The clock is read before the lock is taken, so time spent waiting for the mutex does not
    // shift the recorded moment.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard lock(g_echo_mutex);
    // Once 65536 times are held, later ones are dropped and the earliest stay; the echo itself
    // still answers. `echo_times` makes room again.
    if (g_echo_times.size() < kMaxEchoTimes) {
      g_echo_times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    }
  }
  // The body holds either raw bytes or JSON, and the answer keeps that form. Bytes are moved out,
  // so the body must not be read after this.
  if (auto* bytes = std::get_if<Bytes>(&call.body)) {
    call.resolver.resolve_bytes(std::move(*bytes));
  } else {
    call.resolver.resolve(std::get<Json>(call.body));
  }
}

void TestService::echo_times(bridge::Call call) {
  std::vector<std::int64_t> times;
  {
    std::lock_guard lock(g_echo_mutex);
    // Swapping with an empty vector takes the times and clears the list in one step under the
    // lock, so no echo is lost or reported twice. The JSON is built after the lock is released.
    times.swap(g_echo_times);
  }
  call.resolver.resolve(Json(std::move(times)));
}

void TestService::echo_after(bridge::Call call) {
  bridge::Args args(call);
  auto ms = args.required<std::uint32_t>("ms");
  // This tests whether the argument was read, not its value: `ms` of 0 is accepted and answers
  // without a set delay.
  if (!ms) return call.resolver.reject(ms.error().message);
  auto value = args.optional_value("value");
  // A missing `value` answers null, and so does one that could not be read.
  Json v = (value && *value) ? **value : Json(nullptr);
  // The wait has a thread of its own, so the calling thread is not held up. The thread outlives
  // this function, so it owns the delay, the value and the resolver; `args` and `call` are gone by
  // then.
  std::thread([ms = *ms, v = std::move(v), resolver = std::move(call.resolver)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    resolver.resolve(v);
  }).detach();
}

void TestService::stream(bridge::Call call) {
  bridge::Args args(call);
  auto channel = bridge::channel_argument(args, "channel", call.webview);
  if (!channel) return call.resolver.reject(channel.error().message);
  auto messages = args.required<Json>("messages");
  if (!messages) return call.resolver.reject(messages.error().message);
  // Messages go out in list order. The first failed send rejects the call and skips the rest, but
  // those already sent are not taken back. An entry without `bytes` must carry `json`.
  for (const Json& m : *messages) {
    Result<> sent;
    if (m.contains("bytes")) {
      Bytes bytes(m["bytes"].get<std::size_t>());
      // The filling counts up and wraps at 256, so a receiver can check content by position: byte
      // 300 holds 300 - 256 = 44.
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
      sent = (*channel)->send_bytes(std::move(bytes));
    } else {
      sent = (*channel)->send(m["json"]);
    }
    if (!sent) return call.resolver.reject(sent.error().message);
  }
  // Released here rather than at the closing brace, where the local would let go only after the
  // call had been answered.
  channel->reset();  // the last holder lets go: the end message follows
  call.resolver.resolve(nullptr);
}

// Works like `stream`, but builds its one payload up front and sends it `count` times. A count of
// 0 sends nothing, yet still releases the channel and answers null.
void TestService::stream_repeat(bridge::Call call) {
  bridge::Args args(call);
  auto channel = bridge::channel_argument(args, "channel", call.webview);
  if (!channel) return call.resolver.reject(channel.error().message);
  auto count = args.required<std::uint32_t>("count");
  if (!count) return call.resolver.reject(count.error().message);
  auto size = args.optional<std::uint32_t>("bytes");
  if (!size) return call.resolver.reject(size.error().message);
  Json value;
  Bytes pattern;
  // Presence decides, not the number: `bytes` of 0 sends empty raw messages and `json` is not
  // looked at. Only when `bytes` is absent does `json` become required.
  if (*size) {
    pattern.resize(**size);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i);
  } else {
    auto json = args.required<Json>("json");
    if (!json) return call.resolver.reject(json.error().message);
    value = std::move(*json);
  }
  for (std::uint32_t i = 0; i < *count; ++i) {
    // Every message is made and written anew, as a service producing a stream would.
    Result<> sent = *size ? (*channel)->send_bytes(pattern) : (*channel)->send(value);
    if (!sent) return call.resolver.reject(sent.error().message);
  }
  channel->reset();  // the last holder lets go: the end message follows
  call.resolver.resolve(nullptr);
}

bridge::Manifest test_manifest() {
  bridge::Manifest m;
  m.key = "test";
  bridge::PermissionSet defaults{"default", "", {}};
  // Each command gets a permission of its own, and all of them join the default set, which is what
  // test_grant asks for.
  for (const bridge::Command& command : kCommands) {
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
  // All four permissions carry the same program list, so a change to `programs` applies to each of
  // them alike.
  for (const char* permission : {"shell:allow-execute", "shell:allow-spawn", "shell:allow-stdin-write", "shell:allow-kill"}) {
    g.scoped_permissions.push_back({permission, programs});
  }
  return g;
}

Json test_shell_settings() {
  // The last alternative admits absolute paths: "/tmp" matches, while "/" alone does not, as `.+`
  // needs a character after the slash. Links need two characters after their prefix, one for `\w+`
  // and one for `.+`: "tel:55" matches and "tel:5" does not.
  return Json{{"open", R"((((mailto:\w+)|(tel:\w+)|(https?://\w+)).+|/.+))"}};
}

bridge::CapabilityGrant test_grant() {
  bridge::CapabilityGrant g;
  g.identifier = "test-commands";
  g.windows = {"main"};
  // Must agree with the key `test` and the set name `default` in test_manifest.
  g.permissions = {"test:default"};
  return g;
}

}  // namespace bw::services
