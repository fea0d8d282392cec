// The process commands against real children, with a recording web view.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "process_fixture.hpp"

namespace bw::services::shell {
namespace {

using testing::channel_messages;
using testing::wait_until;
using namespace std::chrono_literals;

// Drives real sh children through the shell service and compares what the page would receive. A
// command's answer comes back synchronously from the fixture's call(), while a spawned child's
// events arrive later as scripts in the recording web view. Tests that read a stream therefore
// poll channel_messages until the awaited message is there and only then compare the list. Process
// state is checked beside the messages, through child_count, signal probes and /proc counts.
constexpr std::uint32_t kCallback = 7;

class Processes : public testing::ProcessFixture {
 protected:
  // The scope decides which refusal a test can reach: "sh" takes whatever arguments it is given,
  // "missing" passes the scope but has no file to start, and a program not listed here, such as
  // rm, is refused by the scope itself.
  Processes()
      : ProcessFixture({Json{{"name", "sh"}, {"cmd", "sh"}, {"args", true}},
                        Json{{"name", "missing"}, {"cmd", "/no/such/program"}}}) {}

  // Spawns `sh -c script` and answers its pid.
  std::uint32_t spawn(const std::string& script, Json options = Json::object()) {
    auto r = call("spawn", {{"program", "sh"}, {"args", {"-c", script}}, {"onEvent", "__CHANNEL__:7"},
                            {"options", options}});
    EXPECT_EQ(r.kind, bridge::Response::Kind::Json) << r.error;
    // Answers 0 after recording the failure, because gtest's fatal ASSERT macros need a function
    // returning void and can't stop the test from here.
    return r.kind == bridge::Response::Kind::Json ? Json::parse(r.json_text).get<std::uint32_t>() : 0;
  }

  std::string execute(const std::string& script, Json options = Json::object()) {
    auto r = call("execute", {{"program", "sh"}, {"args", {"-c", script}}, {"options", options}});
    // A refusal becomes text with a prefix, so one string comparison covers both outcomes and a
    // failing test prints the reason.
    return r.kind == bridge::Response::Kind::Json ? r.json_text : "error: " + r.error.get<std::string>();
  }

  // Looks only at the newest message, so it suits a test with a single stream. With two children
  // running, one child's end could satisfy it while the other is still sending.
  bool ended() {
    return wait_until([&] {
      auto m = channel_messages(*webview_);
      return !m.empty() && m.back().starts_with("end ");
    });
  }

};

TEST_F(Processes, SpawnDeliversEachPieceInOrderThenTerminatedThenTheEnd) {
  // The output splits after the newline, and the rest, "b", has no newline and is delivered when
  // the pipe ends.
  spawn(R"(printf 'a\r\nb'; printf 'oops\n' >&2; exit 4)");
  ASSERT_TRUE(ended());
  auto messages = channel_messages(*webview_);
  // Standard error interleaves anywhere before the end of the child.
  auto err = std::find(messages.begin(), messages.end(), R"({"event":"Stderr","payload":"oops\n"})");
  ASSERT_NE(err, messages.end());
  messages.erase(err);
  // The end's index counts the events before it: two Stdout, one Stderr and Terminated make 4,
  // although the Stderr one was just taken out of this list.
  EXPECT_EQ(messages, (std::vector<std::string>{R"({"event":"Stdout","payload":"a\r\n"})",
                                                 R"({"event":"Stdout","payload":"b"})",
                                                 R"({"event":"Terminated","payload":{"code":4,"signal":null}})",
                                                 "end 4"}));
  EXPECT_EQ(service_->child_count(), 0u);
}

TEST_F(Processes, APageThatFallsBehindStillGetsEveryEventThenTerminatedThenTheEnd) {
  // The page has eight events unacknowledged when the child ends: nothing but
  // those acknowledgements is left to carry the rest of the stream.
  webview_->hold_acknowledgements = true;
  // Nine lines make nine Stdout events, one more than the eight that go out unacknowledged, so the
  // ninth and Terminated have to wait.
  const std::uint32_t pid = spawn("for i in 1 2 3 4 5 6 7 8 9; do echo $i; done");
  ASSERT_TRUE(wait_until([&] { return channel_messages(*webview_).size() == 8; }));
  // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still counts as
  // existing, so failure means that the child has been waited for.
  ASSERT_TRUE(wait_until([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));  // reaped
  // One acknowledgement makes room for exactly one more event, which takes the count from 8 to 9.
  webview_->acknowledge(1);
  ASSERT_TRUE(wait_until([&] { return channel_messages(*webview_).size() == 9; }));
  // The child's threads are gone now; the stream must wait for the page.
  EXPECT_FALSE(wait_until([&] { return channel_messages(*webview_).back().starts_with("end"); }, 300ms));
  // Acknowledges on each round, since events released by one round need acknowledging in the next
  // before the stream can finish.
  ASSERT_TRUE(wait_until([&] {
    webview_->acknowledge();
    auto m = channel_messages(*webview_);
    return !m.empty() && m.back().starts_with("end");
  }));
  auto messages = channel_messages(*webview_);
  // Nine Stdout events, Terminated and the end make 11 messages; the end carries index 10 because
  // it doesn't count itself.
  ASSERT_EQ(messages.size(), 11u);
  EXPECT_EQ(messages[8], R"({"event":"Stdout","payload":"9\n"})");
  EXPECT_EQ(messages[9], R"({"event":"Terminated","payload":{"code":0,"signal":null}})");
  EXPECT_EQ(messages[10], "end 10");
}

TEST_F(Processes, RawPiecesJoinWhileThePageIsBehindAndKeepEveryByteInOrder) {
  webview_->hold_acknowledgements = true;
  // Writes 100,000 numbers of six digits, 600,000 bytes without a newline. As the numbers ascend,
  // a lost, repeated or swapped piece shows up in the comparison below.
  const std::uint32_t pid =
      spawn("awk 'BEGIN { for (i = 0; i < 100000; i++) printf \"%06d\", i }'", {{"encoding", "raw"}});
  // The child can only finish once the shell has read nearly all of its output
  // (a pipe holds 64 KiB): the pieces after the eighth joined while the page
  // took nothing.
  ASSERT_TRUE(wait_until([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
  ASSERT_TRUE(wait_until([&] {
    webview_->acknowledge();
    auto m = channel_messages(*webview_);
    return !m.empty() && m.back().starts_with("end");
  }));
  std::string text;
  std::size_t pieces = 0;
  for (const std::string& m : channel_messages(*webview_)) {
    if (!m.starts_with(R"({"event":"Stdout","payload":)")) continue;
    ++pieces;
    const Json event = Json::parse(m);
    // A raw payload is an array of byte values, so the digit "0" arrives as 48 and is turned back
    // into a character.
    for (const Json& byte : event["payload"]) text += static_cast<char>(byte.get<int>());
  }
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += fmt::format("{:06}", i);
  EXPECT_EQ(text, expected);
  // 600,000 bytes take at least 74 reads of 8 KiB.
  EXPECT_LT(pieces, 30u);
}

TEST_F(Processes, OutputThatIsNotUtf8BecomesAnErrorEventAndTheStreamGoesOn) {
  // Octal 377 is the byte 0xFF, which can't occur in UTF-8. Only that line is replaced by an Error
  // event; the next is still delivered, and Error, Stdout and Terminated bring the end to index 3.
  spawn(R"(printf '\377\n'; printf 'ok\n')");
  ASSERT_TRUE(ended());
  EXPECT_EQ(channel_messages(*webview_),
            (std::vector<std::string>{R"({"event":"Error","payload":"invalid utf-8 sequence of 1 bytes from index 0"})",
                                      R"({"event":"Stdout","payload":"ok\n"})",
                                      R"({"event":"Terminated","payload":{"code":0,"signal":null}})", "end 3"}));
}

TEST_F(Processes, KillEndsTheChildWithSignal9AndUnknownIdsAnswerNull) {
  // With exec, sleep takes over the shell's pid, so the pid answered is that of the sleeping
  // process itself.
  const std::uint32_t pid = spawn("exec sleep 30");
  EXPECT_EQ(service_->child_count(), 1u);
  EXPECT_EQ(call("kill", {{"pid", pid}}).json_text, "null");
  // Checked without waiting: the child must be out of the service's count by the time kill
  // answers, even if its Terminated event comes later.
  EXPECT_EQ(service_->child_count(), 0u);
  ASSERT_TRUE(ended());
  EXPECT_EQ(channel_messages(*webview_),
            (std::vector<std::string>{R"({"event":"Terminated","payload":{"code":null,"signal":9}})", "end 1"}));
  // The first pid belongs to a child already gone. The second fits an unsigned 32-bit number but
  // not a signed pid, where it would become -294967296 and address a process group, so an id must
  // be known to the service before it is signalled.
  EXPECT_EQ(call("kill", {{"pid", pid}}).json_text, "null");
  EXPECT_EQ(call("kill", {{"pid", 4000000000u}}).json_text, "null");
}

TEST_F(Processes, KillAfterTheChildEndedEndsWhatItLeftRunningAndTheStream) {
  // The child ends at once; what it started in the background keeps its output.
  const std::uint32_t pid = spawn("sleep 300 & echo started");
  ASSERT_TRUE(wait_until([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));  // reaped
  // A negative pid addresses a process group. Success shows that the child led a group of its own,
  // numbered by its pid, and that the background sleep is still in it.
  ASSERT_EQ(::kill(-static_cast<pid_t>(pid), 0), 0);  // its group still runs
  // This wait is expected to run out, so its timeout is short: a passing test pays for all of it.
  EXPECT_FALSE(wait_until([&] { return !channel_messages(*webview_).empty() &&
                                       channel_messages(*webview_).back().starts_with("end"); }, 200ms));
  // The shell itself is already reaped, so kill has to reach the rest of its group. Terminated
  // still reports code 0 and no signal, because that is how the shell ended.
  EXPECT_EQ(call("kill", {{"pid", pid}}).json_text, "null");
  ASSERT_TRUE(ended());
  EXPECT_EQ(channel_messages(*webview_),
            (std::vector<std::string>{R"({"event":"Stdout","payload":"started\n"})",
                                      R"({"event":"Terminated","payload":{"code":0,"signal":null}})", "end 2"}));
  // Polls because the killed sleep is no child of this process: it stays in the group until
  // whichever process adopted it reaps it.
  EXPECT_TRUE(wait_until([&] { return ::kill(-static_cast<pid_t>(pid), 0) != 0; }));
}

TEST_F(Processes, ExecuteAndSpawnRequireTheirArguments) {
  EXPECT_EQ(call("execute", {{"program", "sh"}, {"options", Json::object()}}).error,
            "invalid args `args` for command `execute`: command execute missing required key args");
  EXPECT_EQ(call("spawn", {{"program", "sh"}, {"onEvent", "__CHANNEL__:7"}, {"options", Json::object()}}).error,
            "invalid args `args` for command `spawn`: command spawn missing required key args");
  // An empty script is still an argument and runs to code 0, unlike the missing key above.
  EXPECT_EQ(execute("", Json::object()), R"({"code":0,"signal":null,"stdout":"","stderr":""})");
  // Null stands for no arguments.
  EXPECT_EQ(call("execute", {{"program", "sh"}, {"args", nullptr}, {"options", Json::object()}}).json_text,
            R"({"code":0,"signal":null,"stdout":"","stderr":""})");
  EXPECT_EQ(service_->child_count(), 0u);
}

TEST_F(Processes, StdinWriteReachesTheChildAndUnknownIdsAnswerNull) {
  // The child ends by itself after one line, so the test needs no way to close its input.
  const std::uint32_t pid = spawn("head -n 1");
  EXPECT_EQ(call("stdin_write", {{"pid", pid}, {"buffer", "hello\n"}}).json_text, "null");
  ASSERT_TRUE(ended());
  EXPECT_EQ(channel_messages(*webview_)[0], R"({"event":"Stdout","payload":"hello\n"})");
  // The child has ended, so its pid is unknown and the answer is null. The buffer may be text or
  // an array of bytes; 104 and 105 spell "hi".
  EXPECT_EQ(call("stdin_write", {{"pid", pid}, {"buffer", {104, 105}}}).json_text, "null");
  // The buffer is checked before the pid: these calls name an ended child and still get an error,
  // not null. Elements must be whole numbers from 0 to 255.
  const std::string refusal = "invalid args `buffer` for command `stdin_write`: ";
  EXPECT_EQ(call("stdin_write", {{"pid", pid}, {"buffer", Json::parse("[1, -1]")}}).error,
            refusal + "invalid type: integer `-1`, expected u8");
  EXPECT_EQ(call("stdin_write", {{"pid", pid}, {"buffer", Json::parse("[256]")}}).error,
            refusal + "invalid value: integer `256`, expected u8");
  EXPECT_EQ(call("stdin_write", {{"pid", pid}, {"buffer", Json::parse("[1.5]")}}).error,
            refusal + "invalid type: floating point `1.5`, expected u8");
}

TEST_F(Processes, TheExitHookKillsEveryChild) {
  spawn("exec sleep 30");
  spawn("exec sleep 30");
  EXPECT_EQ(service_->child_count(), 2u);
  service_->on_run_event({bridge::RunEvent::Kind::Exit, {}, {}, nullptr});
  EXPECT_EQ(service_->child_count(), 0u);
  // Counts Terminated events rather than using ended(), which the first of the two streams to
  // finish could satisfy.
  ASSERT_TRUE(wait_until([&] {
    auto m = channel_messages(*webview_);
    return std::count(m.begin(), m.end(), R"({"event":"Terminated","payload":{"code":null,"signal":9}})") == 2;
  }));
}

TEST_F(Processes, ARefusedSpawnReleasesItsChannelAtOnce) {
  auto r = call("spawn", {{"program", "rm"}, {"args", nullptr}, {"onEvent", "__CHANNEL__:7"}, {"options", Json::object()}});
  EXPECT_EQ(r.error, "program not allowed on the configured shell scope: rm");
  r = call("spawn", {{"program", "missing"}, {"args", nullptr}, {"onEvent", "__CHANNEL__:7"}, {"options", Json::object()}});
  EXPECT_EQ(r.error, "No such file or directory (os error 2)");
  r = call("spawn", {{"program", "sh"}, {"args", nullptr}, {"onEvent", "__CHANNEL__:7"}, {"options", {{"encoding", "ebcdic"}}}});
  EXPECT_EQ(r.error, "unknown encoding ebcdic");
  // Index 0 means that no event came before the end. The list is compared without waiting, so each
  // refusal must have closed its channel by the time it was answered.
  EXPECT_EQ(channel_messages(*webview_), (std::vector<std::string>{"end 0", "end 0", "end 0"}));
  EXPECT_EQ(service_->child_count(), 0u);
}

TEST_F(Processes, ExecuteAnswersCodeSignalAndBothStreamsInThatOrder) {
  EXPECT_EQ(execute("echo out; echo err >&2; exit 3"),
            R"({"code":3,"signal":null,"stdout":"out\n","stderr":"err\n"})");
  // The shell kills itself through its own pid, $$; a death by signal leaves the code null.
  EXPECT_EQ(execute("kill -9 $$"), R"({"code":null,"signal":9,"stdout":"","stderr":""})");
  // Undecodable output fails the whole command here, where a spawned child's stream would carry an
  // Error event and go on.
  EXPECT_EQ(execute(R"(printf '\377')"), "error: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(execute(R"(printf '\377')", {{"encoding", "raw"}}),
            R"({"code":0,"signal":null,"stdout":[255],"stderr":[]})");
  // The bytes FF FE are the UTF-16LE byte order mark, which is dropped, and 68 00 is "h".
  EXPECT_EQ(execute(R"(printf '\377\376h\000')", {{"encoding", "utf-16le"}}),
            R"({"code":0,"signal":null,"stdout":"h","stderr":""})");
  EXPECT_EQ(execute("cat", Json::object()), R"({"code":0,"signal":null,"stdout":"","stderr":""})");  // stdin is closed
}

TEST_F(Processes, OptionsSetTheFolderAndTheEnvironment) {
  EXPECT_EQ(execute("pwd", {{"cwd", "/tmp"}}), R"({"code":0,"signal":null,"stdout":"/tmp\n","stderr":""})");
  setenv("BW_SHELL_TEST_INHERITED", "yes", 1);
  // An env object adds to the inherited environment, hence "yes 1"; a null env, below, hands the
  // child none of it.
  EXPECT_EQ(execute(R"(printf '%s %s' "$BW_SHELL_TEST_INHERITED" "$ADDED")", {{"env", {{"ADDED", "1"}}}}),
            R"({"code":0,"signal":null,"stdout":"yes 1","stderr":""})");
  // The program is still found on this process's PATH.
  EXPECT_EQ(execute(R"(printf '%s' "$BW_SHELL_TEST_INHERITED")", {{"env", nullptr}}),
            R"({"code":0,"signal":null,"stdout":"","stderr":""})");
}

// Entries of a /proc folder: this process's descriptors or threads.
int entries(const char* folder) {
  // The count includes "." and ".." and, for the descriptor folder, the one opendir holds. That
  // excess is the same at each call, so only differences between counts mean something.
  int n = 0;
  if (DIR* d = opendir(folder)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}
int open_descriptors() { return entries("/proc/self/fd"); }
int threads() { return entries("/proc/self/task"); }

TEST_F(Processes, SpawnAndKillCyclesLeaveNoDescriptorThreadOrChildBehind) {
  const auto ended = [&] {
    auto m = channel_messages(*webview_);
    return std::count_if(m.begin(), m.end(), [](const std::string& s) { return s.starts_with("end "); });
  };
  // One cycle first, so that the worker pool (a thread per core) is running
  // before the counts are taken.
  ASSERT_EQ(call("kill", {{"pid", spawn("exec sleep 30")}}).json_text, "null");
  ASSERT_TRUE(wait_until([&] { return ended() == 1; }));
  const int fds = open_descriptors();
  const int tasks = threads();
  // Two hundred cycles make even one leaked descriptor or thread per cycle stand out against the
  // counts taken before.
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t pid = spawn("exec sleep 30");
    ASSERT_EQ(call("kill", {{"pid", pid}}).json_text, "null");
  }
  EXPECT_TRUE(wait_until([&] { return ended() == 201; }));
  // The children's threads are gone.
  EXPECT_TRUE(wait_until([&] { return open_descriptors() <= fds && threads() <= tasks; }))
      << open_descriptors() << " descriptors, " << threads() << " threads";
  // With WNOHANG, 0 would mean a child still running and a positive pid a zombie; -1 means there
  // is none to wait for.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left, not even a zombie
}

}  // namespace
}  // namespace bw::services::shell
