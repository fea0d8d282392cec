#pragma once
// What the process commands' tests share on both systems: a capability set
// that allows the four process commands for a list of programs, a shell
// service answering a recording web view, and the messages its channels
// delivered to the page.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "bridge/channels.hpp"
#include "bridge/manifests.hpp"
#include "services/shell/shell_service.hpp"
#include "tests/unit/bridge/fakes.hpp"

namespace bw::services::shell::testing {

using bridge::testing::FakeWebview;
using namespace std::chrono_literals;

// Execute, spawn, stdin_write and kill allowed from the window "main" for
// `programs` (scope entries: name, cmd, args).
inline std::shared_ptr<const bridge::CapabilitySet> process_capabilities(std::vector<Json> programs) {
  bridge::CapabilityGrant grant;
  grant.identifier = "processes";
  grant.windows = {"main"};
  const bridge::ScopeLists scope{std::move(programs), {}};
  for (const char* p : {"shell:allow-execute", "shell:allow-spawn", "shell:allow-stdin-write", "shell:allow-kill"}) {
    grant.scoped_permissions.push_back({p, scope});
  }
  std::vector<bridge::CapabilityGrant> grants{grant};
  auto set = bridge::CapabilitySet::build(bridge::Manifests(bridge::builtin_manifests()), grants);
  return std::move(*set);
}

template <typename F>
bool wait_until(F condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The messages a channel delivered to the page, in order; an end message reads
// "end <index>". A parked message is taken from the parking table once, as the
// page's fetch would.
inline Bytes from_base64(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<std::uint32_t>(kAlphabet.find(c));
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// A raw piece: Base64 that the page turns into the event's array of byte
// values. Read without a regular expression: pieces run to a megabyte.
inline std::optional<std::string> raw_piece(const std::string& script) {
  const std::size_t at = script.find("{ message: { event: '");
  if (at == std::string::npos || script.find("atob(s)") == std::string::npos) return std::nullopt;
  const std::size_t name_begin = at + std::string_view("{ message: { event: '").size();
  const std::string name = script.substr(name_begin, script.find('\'', name_begin) - name_begin);
  const std::size_t data_begin = script.find("})('") + 4;
  const std::string_view data(script.data() + data_begin, script.find('\'', data_begin) - data_begin);
  return Json{{"event", name}, {"payload", from_base64(data)}}.dump();
}

inline std::vector<std::string> channel_messages(const FakeWebview& webview) {
  static const std::regex message(R"(runCallback\(\d+, \{ message: (.*), index: \d+ \}\)$)");
  static const std::regex end(R"(runCallback\(\d+, \{ end: true, index: (\d+) \}\)$)");
  static const std::regex parked(R"('Bridge-Channel-Id': '(\d+)')");
  static std::mutex mutex;
  static std::map<std::uint32_t, std::string> fetched;
  std::lock_guard lock(mutex);
  std::vector<std::string> out;
  for (const std::string& script : webview.scripts()) {
    std::smatch m;
    if (auto raw = raw_piece(script)) {
      out.push_back(std::move(*raw));
    } else if (std::regex_search(script, m, end)) {
      out.push_back("end " + m[1].str());
    } else if (std::regex_search(script, m, parked)) {
      const auto id = static_cast<std::uint32_t>(std::stoul(m[1].str()));
      if (!fetched.contains(id)) {
        auto payload = bridge::PendingPayloads::shared().take(id);
        fetched[id] = payload ? std::get<std::string>(*payload) : "not parked";
      }
      out.push_back(fetched[id]);
    } else if (std::regex_search(script, m, message)) {
      out.push_back(m[1].str());
    }
  }
  return out;
}

// A shell service for the programs, called as a local page of "main" calls it.
class ProcessFixture : public ::testing::Test {
 protected:
  explicit ProcessFixture(std::vector<Json> programs) : capabilities_(process_capabilities(std::move(programs))) {}

  void SetUp() override {
    ShellDeps deps;
    deps.capabilities = capabilities_;
    auto created = ShellService::create(std::move(deps));
    ASSERT_TRUE(created) << created.error().message;
    service_ = *created;
  }

  bridge::Response call(std::string_view command, Json body) {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<bridge::Response> answer;
    const std::string name = "plugin:shell|" + std::string(command);
    bridge::Call call{webview_, std::string(command), std::move(body), {},
                      capabilities_->resolve(name, "main", "main", bridge::OriginKind::Local, Url{}),
                      bridge::Resolver([&](bridge::Response r) {
                        std::lock_guard lock(mutex);
                        answer = std::move(r);
                        cv.notify_all();
                      })};
    for (const bridge::Command& c : service_->commands()) {
      if (c.name == command) c.run(*service_, std::move(call));
    }
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return answer.has_value(); })) << command;
    return answer.value_or(bridge::Response::fail("no answer"));
  }

  std::shared_ptr<const bridge::CapabilitySet> capabilities_;
  std::shared_ptr<FakeWebview> webview_ = std::make_shared<FakeWebview>("main");
  std::shared_ptr<ShellService> service_;
};

}  // namespace bw::services::shell::testing
