/*
 * Sends calls through a Router into recording services and checks what comes back: a reply, a
 * refusal text, or silence plus a diagnostic line. The fixture builds two routers over one shared
 * registry, so both reach the same four services, which keep the calling thread and grants for the
 * test to read afterwards. A test waits for the reply before it reads that state, except for
 * UI-thread commands, whose reply must already be there when route returns. Two plain tests at the
 * end check command name splitting and invoke key generation without a router.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/args.hpp"
#include "bridge/manifests.hpp"
#include "bridge/router.hpp"
#include "base/z85.hpp"
#include "fakes.hpp"

namespace bw::bridge {
namespace {

using testing::FakeWebview;
using testing::ReplyRecorder;

// Twenty characters, the length of a generated key. The wrong keys in the drop test are made from
// it by changing one end.
constexpr std::string_view kKey = "0123456789abcdefghij";

// A stand-in service whose commands record the call they receive.
class RecordingService final : public Service {
 public:
  explicit RecordingService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  std::span<const Command> commands() const override {
    // Static storage keeps the returned span valid after the call. Several names share one
    // handler, so a test can call the name it needs without a method of its own.
    static constexpr Command kCommands[] = {
        command<&RecordingService::get>("get"),
        command<&RecordingService::get>("fetch"),
        command<&RecordingService::get>("internal_toggle_maximize"),
        command<&RecordingService::get>("on_ui", Runs::OnUiThread),
        command<&RecordingService::throws>("throws", Runs::OnUiThread),
        command<&RecordingService::needs_key>("needs_key"),
    };
    return kCommands;
  }

  // Runs on a worker or on the UI thread, as the table entry says, so what it records is written
  // under the lock that thread() and grants() take.
  Result<Json> get(const Args& args) {
    {
      std::lock_guard lock(mutex_);
      thread_ = std::this_thread::get_id();
      grants_ = args.call().grants;
    }
    // Tells the test which instance ran and under which command name, such as "store|get". It
    // needs no lock because name_ does not change after construction.
    return name_ + "|" + std::string(args.command());
  }
  // The exception leaves the handler before any answer exists, which is the case
  // AnswersACommandThatThrowsInsteadOfCrashing needs.
  Result<> throws(const Args&) { throw std::runtime_error("broken command"); }
  // Hands the error of args.required on unchanged. The requests built by request() carry an empty
  // object, so the key is missing there.
  Result<Json> needs_key(const Args& args) {
    auto key = args.required<std::string>("key");
    if (!key) return std::unexpected(key.error());
    return *key;
  }

  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }
  // Returns a copy, so the caller holds no reference into grants_ once the lock is released.
  std::vector<GrantEntry> grants() {
    std::lock_guard lock(mutex_);
    return grants_;
  }

 private:
  std::string name_;
  // Guards thread_ and grants_, which a worker may write while the test thread reads.
  std::mutex mutex_;
  std::thread::id thread_;
  std::vector<GrantEntry> grants_;
};

// Routers over the built-in capability set, or over a small one that grants the
// recording service's own commands to local pages of "main".
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto registry = std::make_shared<ServiceRegistry>();
    // The order matters: tests read "store" as services_[0] and "test" as services_.back(), and
    // the loop below takes its commands from the last one.
    for (const char* name : {"store", "window", "__BRIDGE_CHANNEL__", "test"}) {
      services_.push_back(std::make_shared<RecordingService>(name));
      registry->add(services_.back());
    }
    auto builtin = builtin_capability_set();
    // A fatal failure in SetUp keeps the test body from running, so no test dereferences a router
    // that was not built.
    ASSERT_TRUE(builtin) << builtin.error().message;
    router_ = make_router(std::move(*builtin), registry);

    Manifest test{"test", std::nullopt, {}, {}};
    CapabilityGrant grant{"test", {"main"}, {}, true, {}, {}};
    // Gives each command its own permission and grants it under the manifest's prefix: "get"
    // becomes "allow-get", granted as "test:allow-get". A command added to the table is granted
    // without further edits.
    for (const Command& c : services_.back()->commands()) {
      std::string id = "allow-" + std::string(c.name);
      test.permissions[id] = Permission{id, {std::string(c.name)}, {}};
      grant.permissions.push_back("test:" + id);
    }
    auto caps = CapabilitySet::build(Manifests({test}), std::span(&grant, 1));
    ASSERT_TRUE(caps) << caps.error().message;
    test_router_ = make_router(std::move(*caps), registry);
  }

  std::unique_ptr<Router> make_router(std::unique_ptr<CapabilitySet> caps,
                                      std::shared_ptr<ServiceRegistry> registry) {
    // Both routers append to the one diagnostics_ list. The callback receives a view, so the line
    // is copied into a string of its own.
    return std::make_unique<Router>(InvokeKey(std::string(kKey)),
                                    std::shared_ptr<const CapabilitySet>(std::move(caps)),
                                    std::move(registry), OriginForms::linux(),
                                    [this](std::string_view line) { diagnostics_.emplace_back(line); });
  }

  // The defaults describe a call that passes the key check from a local page, so a test states
  // only what it changes. The page must be a valid address, since the parse result is dereferenced
  // unchecked.
  static InvokeRequest request(std::string command, std::string page = "bridge://localhost/",
                               std::string key = std::string(kKey)) {
    InvokeRequest r;
    r.command = std::move(command);
    r.url = *Url::parse(page);
    r.body = Json::object();
    r.invoke_key = std::move(key);
    return r;
  }

  static std::shared_ptr<FakeWebview> webview(std::string window = "main") {
    return std::make_shared<FakeWebview>(window, window);
  }

  // The error text of a call, or "" when it succeeded.
  static std::string outcome(const Router& router, InvokeRequest r, std::string window = "main") {
    ReplyRecorder recorder;
    router.route(std::move(r), webview(window), recorder.reply());
    auto response = recorder.wait();
    EXPECT_TRUE(response) << "no answer";
    // A missing answer must not look like success, which is the empty string.
    if (!response) return "(no answer)";
    if (response->kind != Response::Kind::Error) return "";
    // A string error is returned without JSON quotes, so tests compare it with plain text.
    return response->error.is_string() ? response->error.get<std::string>() : response->error.dump();
  }

  std::vector<std::shared_ptr<RecordingService>> services_;
  std::unique_ptr<Router> router_, test_router_;
  std::vector<std::string> diagnostics_;
};

TEST_F(RouterTest, HandsAnAllowedLocalCallToItsServiceOnAWorker) {
  ReplyRecorder recorder;
  router_->route(request("plugin:store|get"), webview(), recorder.reply());
  auto response = recorder.wait();
  // The reply comes after get has stored its thread and grants, so waiting here makes the reads
  // below see them.
  ASSERT_TRUE(response);
  EXPECT_EQ(response->kind, Response::Kind::Json);
  // json_text is serialized JSON, so the quotes belong to the expected value.
  EXPECT_EQ(response->json_text, R"("store|get")");
  EXPECT_NE(services_[0]->thread(), std::this_thread::get_id());
  EXPECT_EQ(services_[0]->grants(),
            (std::vector<GrantEntry>{{OriginKind::Local, "", {"main"}, {}, std::nullopt}}));
}

TEST_F(RouterTest, RunsUiThreadCommandsBeforeRouteReturns) {
  ReplyRecorder recorder;
  test_router_->route(request("plugin:test|on_ui"), webview(), recorder.reply());
  // Counts without waiting: a reply that came later from a worker would fail here.
  EXPECT_EQ(recorder.count(), 1u);
  EXPECT_EQ(services_.back()->thread(), std::this_thread::get_id());
}

TEST_F(RouterTest, AnswersEachRefusalWithItsText) {
  struct Case {
    std::string command;
    std::string page;
    std::string window;
    std::string text;
  };
  // Window labels match exactly, so "main2" and "Main" are refused. "plugin:store|get|x" is
  // refused although it splits into store and get, so the check looks at the full name. The "not
  // found" texts come from different stages: a name without the exact "plugin:" prefix, a service
  // that is not registered, and a registered service without that command.
  const Case cases[] = {
      {"plugin:store|get", "https://app.brindlewax.com/", "main",
       "Command plugin:store|get not allowed by ACL"},
      {"plugin:store|get", "http://bridge.localhost/", "main",
       "Command plugin:store|get not allowed by ACL"},
      {"plugin:store|get", "bridge://localhost/", "main2", "Command plugin:store|get not allowed by ACL"},
      {"plugin:store|get", "bridge://localhost/", "Main", "Command plugin:store|get not allowed by ACL"},
      {"plugin:store", "bridge://localhost/", "main", "Command plugin:store not allowed by ACL"},
      {"plugin:store|get|x", "bridge://localhost/", "main",
       "Command plugin:store|get|x not allowed by ACL"},
      {"plugin:window|start_dragging", "bridge://localhost/", "main",
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"PLUGIN:store|get", "bridge://localhost/", "main", "Command PLUGIN:store|get not found"},
      {"", "bridge://localhost/", "main", "Command  not found"},
      {"plugin:tray|new", "bridge://localhost/", "main", "plugin tray not found"},
      {"plugin:app|version", "bridge://localhost/", "main", "plugin app not found"},
      {"plugin:store|keys", "bridge://localhost/", "main", "Command keys not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(*router_, request(c.command, c.page), c.window), c.text)
        << c.command << " " << c.page << " " << c.window;
  }
}

TEST_F(RouterTest, LetsAllowedCallsAndTheChannelFetchThrough) {
  EXPECT_EQ(outcome(*router_, request("plugin:window|internal_toggle_maximize")), "");
  // The channel fetch succeeds from a remote page in a window other than "main", where the refusal
  // cases show plugin:store|get turned away for either reason alone.
  EXPECT_EQ(outcome(*router_, request("plugin:__BRIDGE_CHANNEL__|fetch", "https://app.brindlewax.com/"),
                    "other"),
            "");
}

TEST_F(RouterTest, PassesArgumentErrorsOfCommandsToThePage) {
  EXPECT_EQ(outcome(*test_router_, request("plugin:test|needs_key")),
            "invalid args `key` for command `needs_key`: command needs_key missing required key key");
}

// The command runs on the UI thread, so the exception is thrown inside route and would reach this
// test if nothing caught it.
TEST_F(RouterTest, AnswersACommandThatThrowsInsteadOfCrashing) {
  EXPECT_EQ(outcome(*test_router_, request("plugin:test|throws")),
            "command was dropped without an answer");
}

TEST_F(RouterTest, DropsACallWithAWrongKeyWithoutAnsweringOrRevealingTheKey) {
  // No key, a wrong last character, a wrong first character, and a key with a line break, which
  // must not split the diagnostic into two lines.
  const std::string wrong_keys[] = {"", std::string(kKey.substr(0, 19)) + "k",
                                    "1" + std::string(kKey.substr(1)), "evil\nforged line"};
  for (const std::string& wrong : wrong_keys) {
    ReplyRecorder recorder;
    // A UI-thread command: had the call been dispatched, it would have answered already.
    test_router_->route(request("plugin:test|on_ui", "bridge://localhost/", wrong), webview(),
                        recorder.reply());
    EXPECT_EQ(recorder.count(), 0u) << wrong;
  }
  ASSERT_EQ(diagnostics_.size(), std::size(wrong_keys));
  for (std::size_t i = 0; i < diagnostics_.size(); ++i) {
    const std::string& line = diagnostics_[i];
    // The received key appears as a JavaScript string literal, which turns the line break into an
    // escape.
    EXPECT_NE(line.find(js_string_literal(wrong_keys[i])), std::string::npos) << line;
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }

  // A page can send a key of any length: the line shows its first 64
  // characters, never cut inside one, and how long it was.
  diagnostics_.clear();
  // The 64th character takes two bytes, so a cut after 64 bytes would split it. The length is 63 +
  // 2 + 16777216 = 16777281 bytes.
  const std::string huge = std::string(63, 'a') + "\xC3\xA9" + std::string(1 << 24, 'b');
  ReplyRecorder recorder;
  test_router_->route(request("plugin:test|on_ui", "bridge://localhost/", huge), webview(), recorder.reply());
  ASSERT_EQ(diagnostics_.size(), 1u);
  EXPECT_EQ(diagnostics_[0], "invoke key mismatch: the call was dropped; received \"" + std::string(63, 'a') +
                                 "\xC3\xA9\" (16777281 bytes)");
}

TEST(CommandNames, SplitIntoServiceAndCommand) {
  struct Case {
    std::string_view name;
    bool is_service;
    std::string_view service, command;
  };
  // The text after a second bar is dropped, and a missing bar leaves the command empty. Only the
  // exact lower-case prefix makes a service name, even when both parts are empty.
  const Case cases[] = {
      {"plugin:store|get", true, "store", "get"},
      {"plugin:store|get|x", true, "store", "get"},
      {"plugin:store", true, "store", ""},
      {"plugin:|", true, "", ""},
      {"PLUGIN:store|get", false, "", ""},
  };
  for (const Case& c : cases) {
    auto parts = split_command_name(c.name);
    EXPECT_EQ(parts.is_service, c.is_service) << c.name;
    EXPECT_EQ(parts.service, c.service) << c.name;
    EXPECT_EQ(parts.command, c.command) << c.name;
  }
}

TEST(InvokeKeys, Are20Z85CharactersOf16FreshRandomBytes) {
  auto a = InvokeKey::generate(), b = InvokeKey::generate();
  EXPECT_EQ(a.text().size(), 20u);
  // Z85 writes 4 bytes as 5 characters, so 16 bytes give 20.
  auto decoded = z85_decode(a.text());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 16u);
  EXPECT_NE(a.text(), b.text());
  EXPECT_TRUE(a.matches(a.text()));
  EXPECT_FALSE(a.matches(b.text()));
  // A correct beginning is not enough: the length must match too.
  EXPECT_FALSE(a.matches(a.text().substr(0, 19)));
}

}  // namespace
}  // namespace bw::bridge
