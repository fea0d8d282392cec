// The process commands on Windows against real children, with a recording web
// view: what a page sees of cmd and of a child that sleeps or reads its input.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "base/wide.hpp"
#include "process_fixture.hpp"
#include "tests/unit/platform/win32/helpers_win32.hpp"

namespace bw::services::shell {
namespace {

using testing::channel_messages;
using testing::wait_until;
using namespace std::chrono_literals;

// Runs cmd and a helper program as real children and compares the answers and channel messages a
// page would get on Windows. Each test goes through the fixture's call(), then polls ends() until
// the expected number of streams has closed before it reads the messages. The scope lets both
// programs take any arguments, so the tests choose the helper's behaviour by its flags.
class WindowsProcesses : public testing::ProcessFixture {
 protected:
  WindowsProcesses()
      : ProcessFixture({Json{{"name", "cmd"}, {"cmd", "cmd"}, {"args", true}},
                        Json{{"name", "child"}, {"cmd", bw::testing::helper_program("process_child_win32")},
                             {"args", true}}}) {}

  std::uint32_t spawn(const std::string& program, Json args) {
    auto r = call("spawn", {{"program", program}, {"args", std::move(args)}, {"onEvent", "__CHANNEL__:7"},
                            {"options", Json::object()}});
    EXPECT_EQ(r.kind, bridge::Response::Kind::Json) << r.error;
    // Zero stands for a failed spawn, whose error the line above has already recorded.
    return r.kind == bridge::Response::Kind::Json ? Json::parse(r.json_text).get<std::uint32_t>() : 0;
  }

  // Counts finished streams over the whole test, so a later wait must include the earlier ones.
  std::size_t ends() {
    auto m = channel_messages(*webview_);
    return static_cast<std::size_t>(std::count_if(m.begin(), m.end(), [](auto& s) { return s.starts_with("end "); }));
  }

};

TEST_F(WindowsProcesses, ExecuteOfCmdEchoAnswersItsOutputAndCode) {
  // No space stands before the "&", because cmd's echo would print it as part of the line.
  auto r = call("execute", {{"program", "cmd"}, {"args", {"/c", "echo hello& exit /b 3"}}, {"options", Json::object()}});
  EXPECT_EQ(r.json_text, R"({"code":3,"signal":null,"stdout":"hello\r\n","stderr":""})");
}

TEST_F(WindowsProcesses, SpawnStreamsEachLineThenTerminatedThenTheEnd) {
  spawn("cmd", {"/c", "echo a& echo oops>&2& echo b& exit /b 4"});
  ASSERT_TRUE(wait_until([&] { return ends() == 1; }));
  auto messages = channel_messages(*webview_);
  auto err = std::find(messages.begin(), messages.end(), R"({"event":"Stderr","payload":"oops\r\n"})");
  ASSERT_NE(err, messages.end());
  messages.erase(err);
  // With the Stderr event removed above, four events came before the end: a, oops, b and
  // Terminated.
  EXPECT_EQ(messages, (std::vector<std::string>{R"({"event":"Stdout","payload":"a\r\n"})",
                                                 R"({"event":"Stdout","payload":"b\r\n"})",
                                                 R"({"event":"Terminated","payload":{"code":4,"signal":null}})",
                                                 "end 4"}));
  EXPECT_EQ(service_->child_count(), 0u);
}

TEST_F(WindowsProcesses, StdinWriteReachesTheChild) {
  const std::uint32_t pid = spawn("child", {"--line"});
  EXPECT_EQ(call("stdin_write", {{"pid", pid}, {"buffer", "hello\n"}}).json_text, "null");
  ASSERT_TRUE(wait_until([&] { return ends() == 1; }));
  EXPECT_EQ(channel_messages(*webview_)[0], R"({"event":"Stdout","payload":"hello\n"})");
}

TEST_F(WindowsProcesses, KillAndTheExitHookEndChildrenWithCodeOne) {
  const std::uint32_t pid = spawn("child", {"--sleep"});
  EXPECT_EQ(call("kill", {{"pid", pid}}).json_text, "null");
  ASSERT_TRUE(wait_until([&] { return ends() == 1; }));
  // A killed child reports code 1 and a null signal here, where the Linux tests see a null code
  // and signal 9.
  EXPECT_EQ(channel_messages(*webview_),
            (std::vector<std::string>{R"({"event":"Terminated","payload":{"code":1,"signal":null}})", "end 1"}));
  EXPECT_EQ(call("kill", {{"pid", pid}}).json_text, "null");

  spawn("child", {"--sleep"});
  spawn("child", {"--sleep"});
  EXPECT_EQ(service_->child_count(), 2u);
  service_->on_run_event({bridge::RunEvent::Kind::Exit, {}, {}, nullptr});
  // Holds as soon as the hook returns; the streams may close later, which the next wait covers.
  EXPECT_EQ(service_->child_count(), 0u);
  // One end from the killed child and two from the exit hook make 3.
  ASSERT_TRUE(wait_until([&] { return ends() == 3; }));
}

}  // namespace
}  // namespace bw::services::shell
