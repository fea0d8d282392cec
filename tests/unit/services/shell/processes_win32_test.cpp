// The process commands on Windows against real children, with a recording web
// view: what a page sees of cmd and of a child that sleeps or reads its input.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "base/wide.hpp"
#include "bridge/channels.hpp"
#include "bridge/manifests.hpp"
#include "services/shell/shell_service.hpp"
#include "tests/unit/bridge/fakes.hpp"
#include "tests/unit/platform/win32/helpers_win32.hpp"

namespace bw::services::shell {
namespace {

using bridge::testing::FakeWebview;
using namespace std::chrono_literals;

// Allows two programs with free arguments: cmd, and a helper program built for the tests whose
// behaviour is picked by a switch such as --sleep or --line.
std::shared_ptr<const bridge::CapabilitySet> capabilities() {
  bridge::CapabilityGrant grant;
  grant.identifier = "processes";
  grant.windows = {"main"};
  const bridge::ScopeLists programs{{Json{{"name", "cmd"}, {"cmd", "cmd"}, {"args", true}},
                                     Json{{"name", "child"}, {"cmd", bw::testing::helper_program("process_child_win32")}, {"args", true}}},
                                    {}};
  for (const char* p : {"shell:allow-execute", "shell:allow-spawn", "shell:allow-stdin-write", "shell:allow-kill"}) {
    grant.scoped_permissions.push_back({p, programs});
  }
  std::vector<bridge::CapabilityGrant> grants{grant};
  auto set = bridge::CapabilitySet::build(bridge::Manifests(bridge::builtin_manifests()), grants);
  return std::move(*set);
}

// The condition is tested before the deadline, so it runs at least once and a change during the
// last sleep still counts.
template <typename F>
bool wait_until(F condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The small messages a channel delivered to the page, in order; an end message
// reads "end <index>".
std::vector<std::string> channel_messages(FakeWebview& webview) {
  // Only messages written out in the script itself are matched. Other scripts are skipped, so the
  // tests here keep their output to a few short lines of text.
  static const std::regex message(R"(runCallback\(\d+, \{ message: (.*), index: \d+ \}\)$)");
  static const std::regex end(R"(runCallback\(\d+, \{ end: true, index: (\d+) \}\)$)");
  std::vector<std::string> out;
  for (const std::string& script : webview.scripts()) {
    std::smatch m;
    if (std::regex_search(script, m, end)) out.push_back("end " + m[1].str());
    else if (std::regex_search(script, m, message)) out.push_back(m[1].str());
  }
  return out;
}

// Each test gets its own service and web view. Commands go through call(), which blocks until the
// answer, while events are read from the web view's recorded scripts.
class WindowsProcesses : public ::testing::Test {
 protected:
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
                        // Notifying under the lock keeps the waiter from returning, and so from
                        // destroying the condition variable, before notify_all has finished.
                        std::lock_guard lock(mutex);
                        answer = std::move(r);
                        cv.notify_all();
                      })};
    for (const bridge::Command& c : service_->commands()) {
      // The call is moved away on a match, so only one command in the list may bear the name.
      if (c.name == command) c.run(*service_, std::move(call));
    }
    std::unique_lock lock(mutex);
    // The predicate also covers an answer given before the wait starts.
    EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return answer.has_value(); })) << command;
    return answer.value_or(bridge::Response::fail("no answer"));
  }

  std::uint32_t spawn(const std::string& program, Json args) {
    auto r = call("spawn", {{"program", program}, {"args", std::move(args)}, {"onEvent", "__CHANNEL__:7"},
                            {"options", Json::object()}});
    EXPECT_EQ(r.kind, bridge::Response::Kind::Json) << r.error;
    // Zero stands for a spawn that was refused, which the line above has already reported as a
    // failure.
    return r.kind == bridge::Response::Kind::Json ? Json::parse(r.json_text).get<std::uint32_t>() : 0;
  }

  // Counts finished streams instead of looking at the last message, since all children of a test
  // share callback 7 and their messages mix.
  std::size_t ends() {
    auto m = channel_messages(*webview_);
    return static_cast<std::size_t>(std::count_if(m.begin(), m.end(), [](auto& s) { return s.starts_with("end "); }));
  }

  std::shared_ptr<const bridge::CapabilitySet> capabilities_ = capabilities();
  std::shared_ptr<FakeWebview> webview_ = std::make_shared<FakeWebview>("main");
  std::shared_ptr<ShellService> service_;
};

TEST_F(WindowsProcesses, ExecuteOfCmdEchoAnswersItsOutputAndCode) {
  // No space stands before the `&`, because cmd's echo would print it as part of the line. `exit
  // /b 3` then sets the code that the answer carries.
  auto r = call("execute", {{"program", "cmd"}, {"args", {"/c", "echo hello& exit /b 3"}}, {"options", Json::object()}});
  EXPECT_EQ(r.json_text, R"({"code":3,"signal":null,"stdout":"hello\r\n","stderr":""})");
}

TEST_F(WindowsProcesses, SpawnStreamsEachLineThenTerminatedThenTheEnd) {
  spawn("cmd", {"/c", "echo a& echo oops>&2& echo b& exit /b 4"});
  ASSERT_TRUE(wait_until([&] { return ends() == 1; }));
  auto messages = channel_messages(*webview_);
  // Standard error travels through a pipe of its own, so its place among the lines of standard
  // output is not fixed. It is found and taken out before the order is compared.
  auto err = std::find(messages.begin(), messages.end(), R"({"event":"Stderr","payload":"oops\r\n"})");
  ASSERT_NE(err, messages.end());
  messages.erase(err);
  // The end index still counts the message removed above: a, b, oops and Terminated make 4.
  EXPECT_EQ(messages, (std::vector<std::string>{R"({"event":"Stdout","payload":"a\r\n"})",
                                                 R"({"event":"Stdout","payload":"b\r\n"})",
                                                 R"({"event":"Terminated","payload":{"code":4,"signal":null}})",
                                                 "end 4"}));
  EXPECT_EQ(service_->child_count(), 0u);
}

TEST_F(WindowsProcesses, StdinWriteReachesTheChild) {
  const std::uint32_t pid = spawn("child", {"--line"});
  EXPECT_EQ(call("stdin_write", {{"pid", pid}, {"buffer", "hello\n"}}).json_text, "null");
  // The end arrives without standard input being closed by the test, so the helper stops after the
  // one line.
  ASSERT_TRUE(wait_until([&] { return ends() == 1; }));
  // The line comes back with the bare newline it was sent with, whereas cmd's echo ends its lines
  // with a carriage return and newline.
  EXPECT_EQ(channel_messages(*webview_)[0], R"({"event":"Stdout","payload":"hello\n"})");
}

TEST_F(WindowsProcesses, KillAndTheExitHookEndChildrenWithCodeOne) {
  const std::uint32_t pid = spawn("child", {"--sleep"});
  EXPECT_EQ(call("kill", {{"pid", pid}}).json_text, "null");
  ASSERT_TRUE(wait_until([&] { return ends() == 1; }));
  // Windows has no signals to report, so a killed child shows up as exit code 1 with a null
  // signal.
  EXPECT_EQ(channel_messages(*webview_),
            (std::vector<std::string>{R"({"event":"Terminated","payload":{"code":1,"signal":null}})", "end 1"}));
  // The pid is no longer known here, and killing it again is answered with null, not with an
  // error.
  EXPECT_EQ(call("kill", {{"pid", pid}}).json_text, "null");

  spawn("child", {"--sleep"});
  spawn("child", {"--sleep"});
  EXPECT_EQ(service_->child_count(), 2u);
  service_->on_run_event({bridge::RunEvent::Kind::Exit, {}, {}, nullptr});
  // Read straight after the hook returns, so the children must be removed within the hook and not
  // at some later time.
  EXPECT_EQ(service_->child_count(), 0u);
  // The web view still holds the end from the first part of the test, so two more streams bring
  // the count to 3.
  ASSERT_TRUE(wait_until([&] { return ends() == 3; }));
}

}  // namespace
}  // namespace bw::services::shell
