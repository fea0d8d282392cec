#include "services/testing/test_service.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/args.hpp"
#include "bridge/channels.hpp"
#include "bridge/manifests.hpp"

namespace bw::services {

namespace {
constexpr bridge::Command kCommands[] = {
    {"echo", &bridge::member<TestService, &TestService::echo>},
    {"echo_after", &bridge::member<TestService, &TestService::echo_after>},
    {"stream", &bridge::member<TestService, &TestService::stream>},
    {"posted_from", &bridge::member<TestService, &TestService::posted_from>},
};

std::mutex g_posted_mutex;
std::string g_posted_from;
}  // namespace

void TestService::record_posted_from(std::string url) {
  std::lock_guard lock(g_posted_mutex);
  g_posted_from = std::move(url);
}

void TestService::posted_from(bridge::Call call) {
  std::lock_guard lock(g_posted_mutex);
  call.resolver.resolve(g_posted_from);
}

std::span<const bridge::Command> TestService::commands() const { return kCommands; }

void TestService::echo(bridge::Call call) {
  if (auto* bytes = std::get_if<Bytes>(&call.body)) {
    call.resolver.resolve_bytes(std::move(*bytes));
  } else {
    call.resolver.resolve(std::get<Json>(call.body));
  }
}

void TestService::echo_after(bridge::Call call) {
  bridge::Args args(call);
  auto ms = args.required<std::uint32_t>("ms");
  if (!ms) return call.resolver.reject(ms.error().message);
  auto value = args.optional_value("value");
  Json v = (value && *value) ? **value : Json(nullptr);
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
  for (const Json& m : *messages) {
    Result<> sent;
    if (m.contains("bytes")) {
      Bytes bytes(m["bytes"].get<std::size_t>());
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
      sent = (*channel)->send_bytes(std::move(bytes));
    } else {
      sent = (*channel)->send(m["json"]);
    }
    if (!sent) return call.resolver.reject(sent.error().message);
  }
  channel->reset();  // the last holder lets go: the end message follows
  call.resolver.resolve(nullptr);
}

bridge::Manifest test_manifest() {
  bridge::Manifest m;
  m.key = "test";
  bridge::PermissionSet defaults{"default", "", {}};
  for (const char* command : {"echo", "echo_after", "stream", "posted_from"}) {
    std::string id = bridge::permission_identifier("allow-", command);
    m.permissions[id] = bridge::Permission{id, {command}, {}};
    defaults.permissions.push_back(id);
  }
  m.default_set = defaults;
  return m;
}

bridge::CapabilityGrant test_grant() {
  bridge::CapabilityGrant g;
  g.identifier = "test-commands";
  g.windows = {"main"};
  g.permissions = {"test:default"};
  return g;
}

}  // namespace bw::services
