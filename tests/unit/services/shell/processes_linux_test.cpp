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

#include "bridge/channels.hpp"
#include "bridge/manifests.hpp"
#include "services/shell/shell_service.hpp"
#include "tests/unit/bridge/fakes.hpp"

namespace bw::services::shell {
namespace {

using bridge::testing::FakeWebview;
using namespace std::chrono_literals;

constexpr std::uint32_t kCallback = 7;

// Grants the window "main" four shell commands, each scoped to the same two programs. "sh" takes
// whatever arguments the caller sends. "missing" passes the scope check but names a path that does
// not exist, so a spawn of it gets as far as starting the program and fails there.
std::shared_ptr<const bridge::CapabilitySet> capabilities() {
  bridge::CapabilityGrant grant;
  grant.identifier = "processes";
  grant.windows = {"main"};
  const bridge::ScopeLists programs{{Json{{"name", "sh"}, {"cmd", "sh"}, {"args", true}},
                                     Json{{"name", "missing"}, {"cmd", "/no/such/program"}}},
                                    {}};
  for (const char* p : {"shell:allow-execute", "shell:allow-spawn", "shell:allow-stdin-write", "shell:allow-kill"}) {
    grant.scoped_permissions.push_back({p, programs});
  }
  std::vector<bridge::CapabilityGrant> grants{grant};
  auto set = bridge::CapabilitySet::build(bridge::Manifests(bridge::builtin_manifests()), grants);
  return std::move(*set);
}

// Polls every 2 ms. The condition is tested before the deadline, so it runs at least once, and a
// change during the last sleep still counts. It runs again on each round, which lets tests put a
// step such as an acknowledgement inside it. A false result does not fail the test by itself, so
// callers wrap it in an assertion or expect false on purpose.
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
Bytes from_base64(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    // Padding ends the data. The two or four bits still held at that point belong to no byte and
    // are dropped.
    if (c == '=') break;
    // Each character adds six bits, and a byte leaves as soon as eight are held. For "TW", T is 19
    // and W is 22: 19 * 64 + 22 = 1238 with 12 bits held, and shifting off the 4 spare bits gives
    // 77, the letter M. Bits already sent stay above the byte and are cut by the cast.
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
std::optional<std::string> raw_piece(const std::string& script) {
  // Both marks must be present for a raw piece. Without them the answer is empty, and
  // channel_messages goes on to try its patterns.
  const std::size_t at = script.find("{ message: { event: '");
  if (at == std::string::npos || script.find("atob(s)") == std::string::npos) return std::nullopt;
  const std::size_t name_begin = at + std::string_view("{ message: { event: '").size();
  const std::string name = script.substr(name_begin, script.find('\'', name_begin) - name_begin);
  // The Base64 text is the quoted argument of a function the script calls on the spot, so it
  // begins after the four characters `})('` and runs to the next quote.
  const std::size_t data_begin = script.find("})('") + 4;
  // A view into the script avoids copying a large piece. It must not outlive the script.
  const std::string_view data(script.data() + data_begin, script.find('\'', data_begin) - data_begin);
  // Written in the same event and payload form as text messages, so a test can parse both kinds
  // alike.
  return Json{{"event", name}, {"payload", from_base64(data)}}.dump();
}

// Reads all recorded scripts anew on each call, so the result is the whole history and can be
// polled. Scripts that match none of the forms are skipped.
std::vector<std::string> channel_messages(const FakeWebview& webview) {
  static const std::regex message(R"(runCallback\(\d+, \{ message: (.*), index: \d+ \}\)$)");
  static const std::regex end(R"(runCallback\(\d+, \{ end: true, index: (\d+) \}\)$)");
  static const std::regex parked(R"('Bridge-Channel-Id': '(\d+)')");
  static std::mutex mutex;
  // Taking a parked payload removes it from the shared table, and tests poll this function many
  // times. The first result is therefore kept by id for later calls. The map is static because the
  // table is shared by the whole process too, and the mutex guards both the lookup and the fill.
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
        // An id with nothing behind it shows up as "not parked" in the list, so the comparison in
        // the test fails with a readable value.
        fetched[id] = payload ? std::get<std::string>(*payload) : "not parked";
      }
      out.push_back(fetched[id]);
    } else if (std::regex_search(script, m, message)) {
      out.push_back(m[1].str());
    }
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so no test sees the scripts or children of
// another through these members. The tests go through call(), which turns the asynchronous
// commands into blocking ones, and then read the stream from the web view with channel_messages.
class Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellDeps deps;
    deps.capabilities = capabilities_;
    auto created = ShellService::create(std::move(deps));
    // A fatal failure here makes GoogleTest skip the test body, so tests may use service_ without
    // checking it.
    ASSERT_TRUE(created) << created.error().message;
    service_ = *created;
  }

  // Runs one command as the page "main" would and blocks until it is answered. The permission is
  // resolved under the full name, such as "plugin:shell|spawn", while the service's own list is
  // searched by the bare name.
  bridge::Response call(std::string_view command, Json body) {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<bridge::Response> answer;
    const std::string name = "plugin:shell|" + std::string(command);
    bridge::Call call{webview_, std::string(command), std::move(body), {},
                      capabilities_->resolve(name, "main", "main", bridge::OriginKind::Local, Url{}),
                      bridge::Resolver([&](bridge::Response r) {
                        // The answer may come from another thread. Notifying while the lock is
                        // held matters: the waiter cannot return and destroy the condition
                        // variable, a local of this call, before notify_all is done.
                        std::lock_guard lock(mutex);
                        answer = std::move(r);
                        cv.notify_all();
                      })};
    for (const bridge::Command& c : service_->commands()) {
      // The call is moved into the matching command, so names in the list have to be unique.
      if (c.name == command) c.run(*service_, std::move(call));
    }
    std::unique_lock lock(mutex);
    // The predicate covers an answer that arrived before the wait began, as well as spurious
    // wakeups.
    EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return answer.has_value(); })) << command;
    return answer.value_or(bridge::Response::fail("no answer"));
  }

  // Spawns `sh -c script` and answers its pid.
  std::uint32_t spawn(const std::string& script, Json options = Json::object()) {
    // Each spawn names the same callback, 7, so the streams of several children in one test are
    // mixed in one list of messages.
    auto r = call("spawn", {{"program", "sh"}, {"args", {"-c", script}}, {"onEvent", "__CHANNEL__:7"},
                            {"options", options}});
    EXPECT_EQ(r.kind, bridge::Response::Kind::Json) << r.error;
    // A refused spawn has already failed the expectation above. Zero is returned then, because
    // there is no pid to parse.
    return r.kind == bridge::Response::Kind::Json ? Json::parse(r.json_text).get<std::uint32_t>() : 0;
  }

  // Folds success and failure into one string so that a test can compare either with a single
  // expectation. Failures carry the prefix "error: ".
  std::string execute(const std::string& script, Json options = Json::object()) {
    auto r = call("execute", {{"program", "sh"}, {"args", {"-c", script}}, {"options", options}});
    return r.kind == bridge::Response::Kind::Json ? r.json_text : "error: " + r.error.get<std::string>();
  }

  // Looks only at the last message, which suits tests with one child. With several children on the
  // channel, one stream's end could come last while another is still open, so those tests count
  // messages instead.
  bool ended() {
    return wait_until([&] {
      auto m = channel_messages(*webview_);
      return !m.empty() && m.back().starts_with("end ");
    });
  }

  std::shared_ptr<const bridge::CapabilitySet> capabilities_ = capabilities();
  std::shared_ptr<FakeWebview> webview_ = std::make_shared<FakeWebview>("main");
  std::shared_ptr<ShellService> service_;
};

TEST_F(Processes, SpawnDeliversEachPieceInOrderThenTerminatedThenTheEnd) {
  // The carriage return and newline stay in the first piece. The "b" has no line ending and is
  // delivered once the output closes.
  spawn(R"(printf 'a\r\nb'; printf 'oops\n' >&2; exit 4)");
  ASSERT_TRUE(ended());
  auto messages = channel_messages(*webview_);
  // Standard error interleaves anywhere before the end of the child.
  auto err = std::find(messages.begin(), messages.end(), R"({"event":"Stderr","payload":"oops\n"})");
  ASSERT_NE(err, messages.end());
  messages.erase(err);
  // The end carries the number of messages before it: two pieces of standard output, one of
  // standard error and Terminated make 4. That it equals the exit code is chance.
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
  const std::uint32_t pid = spawn("for i in 1 2 3 4 5 6 7 8 9; do echo $i; done");
  // The full stream is nine lines, Terminated and the end. Only eight messages may be under way
  // without an acknowledgement, so the list stops at 8.
  ASSERT_TRUE(wait_until([&] { return channel_messages(*webview_).size() == 8; }));
  // Signal 0 sends nothing and only asks whether the pid exists. A zombie still counts as
  // existing, so a failure means the child has been waited for, not merely that it exited.
  ASSERT_TRUE(wait_until([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));  // reaped
  // One acknowledgement makes room for exactly one more message, the ninth line.
  webview_->acknowledge(1);
  ASSERT_TRUE(wait_until([&] { return channel_messages(*webview_).size() == 9; }));
  // The child's threads are gone now; the stream must wait for the page.
  EXPECT_FALSE(wait_until([&] { return channel_messages(*webview_).back().starts_with("end"); }, 300ms));
  // Acknowledges on every round, since each message released this way needs its own
  // acknowledgement before the stream can move on.
  ASSERT_TRUE(wait_until([&] {
    webview_->acknowledge();
    auto m = channel_messages(*webview_);
    return !m.empty() && m.back().starts_with("end");
  }));
  auto messages = channel_messages(*webview_);
  // Nine lines, Terminated and the end make 11. The end's index is 10, the number of messages
  // before it.
  ASSERT_EQ(messages.size(), 11u);
  EXPECT_EQ(messages[8], R"({"event":"Stdout","payload":"9\n"})");
  EXPECT_EQ(messages[9], R"({"event":"Terminated","payload":{"code":0,"signal":null}})");
  EXPECT_EQ(messages[10], "end 10");
}

TEST_F(Processes, RawPiecesJoinWhileThePageIsBehindAndKeepEveryByteInOrder) {
  webview_->hold_acknowledgements = true;
  // Writes 100,000 numbers of six digits, 600,000 bytes without a line break. As every number
  // differs, a lost, repeated or swapped piece changes the text.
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
    // Leaves out Terminated and the end, so that only pieces of output are counted and joined.
    if (!m.starts_with(R"({"event":"Stdout","payload":)")) continue;
    ++pieces;
    const Json event = Json::parse(m);
    for (const Json& byte : event["payload"]) text += static_cast<char>(byte.get<int>());
  }
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += fmt::format("{:06}", i);
  EXPECT_EQ(text, expected);
  // 600,000 bytes take at least 74 reads of 8 KiB.
  EXPECT_LT(pieces, 30u);
}

TEST_F(Processes, OutputThatIsNotUtf8BecomesAnErrorEventAndTheStreamGoesOn) {
  // Octal 377 is the byte 255, which no UTF-8 text contains.
  spawn(R"(printf '\377\n'; printf 'ok\n')");
  ASSERT_TRUE(ended());
  // The undecodable line takes a place in the stream like any other event: Error, Stdout and
  // Terminated are three messages, hence "end 3".
  EXPECT_EQ(channel_messages(*webview_),
            (std::vector<std::string>{R"({"event":"Error","payload":"invalid utf-8 sequence of 1 bytes from index 0"})",
                                      R"({"event":"Stdout","payload":"ok\n"})",
                                      R"({"event":"Terminated","payload":{"code":0,"signal":null}})", "end 3"}));
}

TEST_F(Processes, KillEndsTheChildWithSignal9AndUnknownIdsAnswerNull) {
  // With exec the sleep replaces the shell and keeps its pid, so the signal reported is that of
  // the sleeping process itself.
  const std::uint32_t pid = spawn("exec sleep 30");
  EXPECT_EQ(service_->child_count(), 1u);
  EXPECT_EQ(call("kill", {{"pid", pid}}).json_text, "null");
  // The child is off the books as soon as the kill is answered. The stream ends on its own time,
  // which is why the messages are read only after waiting for the end.
  EXPECT_EQ(service_->child_count(), 0u);
  ASSERT_TRUE(ended());
  EXPECT_EQ(channel_messages(*webview_),
            (std::vector<std::string>{R"({"event":"Terminated","payload":{"code":null,"signal":9}})", "end 1"}));
  EXPECT_EQ(call("kill", {{"pid", pid}}).json_text, "null");
  // This id fits an unsigned 32-bit number but not a pid_t. Cast to one it would be -294967296,
  // and a negative id means a process group to kill(), so it has to be treated as unknown.
  EXPECT_EQ(call("kill", {{"pid", 4000000000u}}).json_text, "null");
}

TEST_F(Processes, KillAfterTheChildEndedEndsWhatItLeftRunningAndTheStream) {
  // The child ends at once; what it started in the background keeps its output.
  const std::uint32_t pid = spawn("sleep 300 & echo started");
  ASSERT_TRUE(wait_until([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));  // reaped
  // A negative id addresses a process group. That this succeeds shows the child led a group of its
  // own, numbered by its pid, and that the background sleep is still in it.
  ASSERT_EQ(::kill(-static_cast<pid_t>(pid), 0), 0);  // its group still runs
  // The sleep inherited the write end of the output pipe, so the stream must stay open although
  // the shell is gone. The wait is expected to run out.
  EXPECT_FALSE(wait_until([&] { return !channel_messages(*webview_).empty() &&
                                       channel_messages(*webview_).back().starts_with("end"); }, 200ms));
  EXPECT_EQ(call("kill", {{"pid", pid}}).json_text, "null");
  ASSERT_TRUE(ended());
  // Terminated reports the shell's own exit, code 0, and not signal 9, which struck only the
  // process it left behind.
  EXPECT_EQ(channel_messages(*webview_),
            (std::vector<std::string>{R"({"event":"Stdout","payload":"started\n"})",
                                      R"({"event":"Terminated","payload":{"code":0,"signal":null}})", "end 2"}));
  // Polled because the killed sleep is no child of this process: whoever adopted it has to reap it
  // before the group disappears.
  EXPECT_TRUE(wait_until([&] { return ::kill(-static_cast<pid_t>(pid), 0) != 0; }));
}

TEST_F(Processes, ExecuteAndSpawnRequireTheirArguments) {
  // A missing key is an error, while a null value, tested further down, is accepted.
  EXPECT_EQ(call("execute", {{"program", "sh"}, {"options", Json::object()}}).error,
            "invalid args `args` for command `execute`: command execute missing required key args");
  EXPECT_EQ(call("spawn", {{"program", "sh"}, {"onEvent", "__CHANNEL__:7"}, {"options", Json::object()}}).error,
            "invalid args `args` for command `spawn`: command spawn missing required key args");
  EXPECT_EQ(execute("", Json::object()), R"({"code":0,"signal":null,"stdout":"","stderr":""})");
  // Null stands for no arguments.
  EXPECT_EQ(call("execute", {{"program", "sh"}, {"args", nullptr}, {"options", Json::object()}}).json_text,
            R"({"code":0,"signal":null,"stdout":"","stderr":""})");
  EXPECT_EQ(service_->child_count(), 0u);
}

TEST_F(Processes, StdinWriteReachesTheChildAndUnknownIdsAnswerNull) {
  // The program ends by itself after one line, so the stream finishes without the test having to
  // close standard input.
  const std::uint32_t pid = spawn("head -n 1");
  EXPECT_EQ(call("stdin_write", {{"pid", pid}, {"buffer", "hello\n"}}).json_text, "null");
  ASSERT_TRUE(ended());
  EXPECT_EQ(channel_messages(*webview_)[0], R"({"event":"Stdout","payload":"hello\n"})");
  // The buffer may also be an array of byte values, here "hi". The child has ended by now, and the
  // write is answered with null instead of an error.
  EXPECT_EQ(call("stdin_write", {{"pid", pid}, {"buffer", {104, 105}}}).json_text, "null");
}

TEST_F(Processes, TheExitHookKillsEveryChild) {
  spawn("exec sleep 30");
  spawn("exec sleep 30");
  EXPECT_EQ(service_->child_count(), 2u);
  service_->on_run_event({bridge::RunEvent::Kind::Exit, {}, {}, nullptr});
  // The hook must have dealt with both children by the time it returns, as the application is
  // about to exit.
  EXPECT_EQ(service_->child_count(), 0u);
  // Counts the Terminated events because both children share a channel and their messages may
  // interleave.
  ASSERT_TRUE(wait_until([&] {
    auto m = channel_messages(*webview_);
    return std::count(m.begin(), m.end(), R"({"event":"Terminated","payload":{"code":null,"signal":9}})") == 2;
  }));
}

TEST_F(Processes, ARefusedSpawnReleasesItsChannelAtOnce) {
  // Three refusals at different stages follow: a name outside the scope, an allowed program that
  // cannot be started, and an encoding that is not known.
  auto r = call("spawn", {{"program", "rm"}, {"args", nullptr}, {"onEvent", "__CHANNEL__:7"}, {"options", Json::object()}});
  EXPECT_EQ(r.error, "program not allowed on the configured shell scope: rm");
  r = call("spawn", {{"program", "missing"}, {"args", nullptr}, {"onEvent", "__CHANNEL__:7"}, {"options", Json::object()}});
  EXPECT_EQ(r.error, "No such file or directory (os error 2)");
  r = call("spawn", {{"program", "sh"}, {"args", nullptr}, {"onEvent", "__CHANNEL__:7"}, {"options", {{"encoding", "ebcdic"}}}});
  EXPECT_EQ(r.error, "unknown encoding ebcdic");
  // Each refused stream ends at index 0, having carried no event. There is no wait before this
  // line, so the end must be sent by the time the refusal is answered.
  EXPECT_EQ(channel_messages(*webview_), (std::vector<std::string>{"end 0", "end 0", "end 0"}));
  EXPECT_EQ(service_->child_count(), 0u);
}

TEST_F(Processes, ExecuteAnswersCodeSignalAndBothStreamsInThatOrder) {
  EXPECT_EQ(execute("echo out; echo err >&2; exit 3"),
            R"({"code":3,"signal":null,"stdout":"out\n","stderr":"err\n"})");
  // `$$` is the shell's own pid. A child killed by a signal has no exit code, so the code is null.
  EXPECT_EQ(execute("kill -9 $$"), R"({"code":null,"signal":9,"stdout":"","stderr":""})");
  // Undecodable output fails the whole command here, unlike spawn, which reports an Error event
  // and carries on.
  EXPECT_EQ(execute(R"(printf '\377')"), "error: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(execute(R"(printf '\377')", {{"encoding", "raw"}}),
            R"({"code":0,"signal":null,"stdout":[255],"stderr":[]})");
  // The bytes 255 and 254 are the little-endian byte order mark, which is not part of the text.
  // The next two, 104 and 0, are the letter h.
  EXPECT_EQ(execute(R"(printf '\377\376h\000')", {{"encoding", "utf-16le"}}),
            R"({"code":0,"signal":null,"stdout":"h","stderr":""})");
  EXPECT_EQ(execute("cat", Json::object()), R"({"code":0,"signal":null,"stdout":"","stderr":""})");  // stdin is closed
}

TEST_F(Processes, OptionsSetTheFolderAndTheEnvironment) {
  EXPECT_EQ(execute("pwd", {{"cwd", "/tmp"}}), R"({"code":0,"signal":null,"stdout":"/tmp\n","stderr":""})");
  setenv("BW_SHELL_TEST_INHERITED", "yes", 1);
  // Entries in `env` are added to the inherited environment, so both variables are seen. A null
  // `env`, tried next, starts the child without the inherited ones.
  EXPECT_EQ(execute(R"(printf '%s %s' "$BW_SHELL_TEST_INHERITED" "$ADDED")", {{"env", {{"ADDED", "1"}}}}),
            R"({"code":0,"signal":null,"stdout":"yes 1","stderr":""})");
  // The program is still found on this process's PATH.
  EXPECT_EQ(execute(R"(printf '%s' "$BW_SHELL_TEST_INHERITED")", {{"env", nullptr}}),
            R"({"code":0,"signal":null,"stdout":"","stderr":""})");
}

// Entries of a /proc folder: this process's descriptors or threads.
int entries(const char* folder) {
  int n = 0;
  // The count includes "." and "..", and for the descriptor folder also the descriptor opened
  // here. These are the same on every call, so comparing two counts is sound.
  if (DIR* d = opendir(folder)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}
int open_descriptors() { return entries("/proc/self/fd"); }
int threads() { return entries("/proc/self/task"); }

TEST_F(Processes, SpawnAndKillCyclesLeaveNoDescriptorThreadOrChildBehind) {
  // Taken before the first spawn, as the baseline that the counts at the end are held against.
  const int fds = open_descriptors();
  const int tasks = threads();
  // With 200 rounds, even one descriptor or thread left behind per child would stand far above the
  // two extra threads tolerated below.
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t pid = spawn("exec sleep 30");
    ASSERT_EQ(call("kill", {{"pid", pid}}).json_text, "null");
  }
  EXPECT_TRUE(wait_until([&] {
    auto m = channel_messages(*webview_);
    return std::count_if(m.begin(), m.end(), [](const std::string& s) { return s.starts_with("end "); }) == 200;
  }));
  // Worker pool threads may have started meanwhile; the children's own are gone.
  EXPECT_TRUE(wait_until([&] { return open_descriptors() <= fds && threads() <= tasks + 2; }))
      << open_descriptors() << " descriptors, " << threads() << " threads";
  // With WNOHANG the call does not block: 0 would mean a child is still running and a positive
  // value would be one just reaped. Only -1 says there is none.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left, not even a zombie
}

}  // namespace
}  // namespace bw::services::shell
