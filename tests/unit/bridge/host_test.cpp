/*
 * Drives a Host over a fake backend and a fake UI loop, from opening windows to the end of the
 * run. A page's call enters as a scheme request or a posted message, is routed to ProbeService,
 * and comes back as a scheme response or as a script evaluated in the web view. Posted answers
 * wait in the UI queue, so tests read scripts through evaluated(), which drains it first. Window
 * callbacks and close requests are triggered on the fake window, and their effects show in the
 * page scripts, the probe's record and the backend's quit status.
 */
#include "bridge/host.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_loop.hpp"

namespace bw::bridge {
namespace {

using platform::fake::FakeBackend;

// The Host is built with this key and both kinds of test call carry it, so one constant keeps them
// in agreement.
constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kOrigin = "bridge://localhost";
// The local page's document, as the web process names it.
const platform::DocumentRef kDocument{"5f0c3e1d9a7b2c4e8f6a1b3d5c7e9f20", std::string(kOrigin)};

// Answers "echo" with its body on the UI thread, and records the run events.
class ProbeService final : public Service {
 public:
  // This name is the family part of the commands the pages call, as in `plugin:probe|echo`, and of
  // the permission granted below.
  std::string_view name() const override { return "probe"; }
  std::string_view page_script() const override { return "window.probe = 1;"; }
  std::span<const Command> commands() const override {
    // The table is static because the returned span only points at it and must stay valid after
    // the call.
    static constexpr Command kCommands[] = {command<&ProbeService::echo>("echo", Runs::OnUiThread)};
    return kCommands;
  }
  void on_run_event(const RunEvent& event) override {
    // Label and event name are joined into one string, so the order of window events and the exit
    // request can be compared as a single list.
    if (event.kind == RunEvent::Kind::Window) seen.push_back(event.label + " " + event.name);
    if (event.kind == RunEvent::Kind::ExitRequested) seen.push_back("exit requested");
  }
  // The body must hold JSON: std::get throws if the variant holds anything else.
  Result<Json> echo(const Args& args) { return std::get<Json>(args.call().body); }

  std::vector<std::string> seen;
};

// The probe's commands granted to local pages of "main".
std::shared_ptr<const CapabilitySet> probe_capabilities() {
  // The manifest defines what `allow-echo` permits, and the grant below refers to it as
  // `probe:allow-echo`. The two spellings must stay in step for the command to be granted.
  Manifest probe{"probe", std::nullopt, {{"allow-echo", Permission{"allow-echo", {"echo"}, {}}}}, {}};
  CapabilityGrant grant{"probe", {"main"}, {}, true, {}, {"probe:allow-echo"}};
  auto caps = CapabilitySet::build(Manifests({probe}), std::span(&grant, 1));
  // A set that fails to build turns into a null pointer here, and its error text is lost.
  return caps ? std::shared_ptr<const CapabilitySet>(std::move(*caps)) : nullptr;
}

class HostTest : public ::testing::Test {
 protected:
  HostTest() {
    // The fake loop is installed before the Host exists, so it is in place for whatever the Host
    // queues.
    platform::fake::install_loop();
    Host::Options options;
    options.observe_posted = [this](const std::string& url) { posted_from_.push_back(url); };
    host_ = std::make_unique<Host>(backend_, InvokeKey(std::string(kKey)), probe_capabilities(), options);
    auto services = std::make_shared<ServiceRegistry>();
    // The fixture keeps its own pointer to the probe, so tests can read what it saw while the
    // registry uses it.
    services->add(probe_);
    host_->use_services(services);
  }
  ~HostTest() override {
    // Windows are closed and the queue drained while the Host, the backend and the probe still
    // exist, because the queued work may refer to them.
    host_->close_all();
    platform::fake::drain();
  }

  // A failed ASSERT leaves only this helper, not the test that called it, so tests go on to check
  // or use the window themselves.
  void open(const std::string& label) {
    platform::WindowOptions window;
    window.label = label;
    auto opened = host_->open(window, {}, "bridge://localhost/");
    ASSERT_TRUE(opened) << opened.error().message;
  }

  platform::SchemeRequest scheme_request(std::string command, std::string body) {
    platform::SchemeRequest r;
    r.method = "POST";
    // The command is encoded as a single path component, because a name such as
    // `plugin:probe|echo` contains characters that do not belong unescaped in a path.
    r.path = "/" + encode_uri_component(command);
    r.uri = "ipc://localhost" + r.path;
    // The key, the callback ids and the document token travel as headers here; a posted call has
    // the first two inside its JSON and the document beside it.
    r.headers = {{"Content-Type", "application/json"}, {"Bridge-Invoke-Key", std::string(kKey)},
                 {"Origin", "bridge://localhost"},     {"Bridge-Callback", "1"},
                 {"Bridge-Error", "2"},                {"Bridge-Document", kDocument.token}};
    r.body = Bytes(body.begin(), body.end());
    return r;
  }

  // Callback 7 and error 8 differ on purpose: a script starting `deliver([7,` is a success and one
  // starting `deliver([8,` a refusal.
  std::string posted_message(std::string command, Json payload) {
    return Json{{"cmd", command},
                {"callback", 7},
                {"error", 8},
                {"payload", payload},
                {"options", {{"customProtocolIpcBlocked", true}}},
                {"__BRIDGE_INVOKE_KEY__", kKey}}
        .dump();
  }

  // `text` as the local document posts it, naming the ids beside it when given.
  static platform::PostedMessage posted(std::string text, std::optional<std::uint32_t> callback = std::nullopt,
                                        std::optional<std::uint32_t> error = std::nullopt,
                                        platform::DocumentRef document = kDocument) {
    // The ids beside the text are separate from those inside it and absent by default, so a test
    // passes them when the text itself cannot be read.
    return platform::PostedMessage{std::move(text), std::move(document), callback, error};
  }

  // The page scripts evaluated in web view `label` once the UI queue has run.
  std::vector<std::string> evaluated(const std::string& label) {
    // Without draining, answers still waiting in the queue would be missed. The list is
    // cumulative, so a second reading in one test also contains the earlier scripts. The label
    // must belong to a web view the backend has made.
    platform::fake::drain();
    return backend_.webview(label)->scripts;
  }

  // Members are destroyed in reverse order, so `host_` stays last: it uses the backend, and its
  // observer writes to `posted_from_`.
  FakeBackend backend_;
  std::shared_ptr<ProbeService> probe_ = std::make_shared<ProbeService>();
  std::vector<std::string> posted_from_;
  std::unique_ptr<Host> host_;
};

TEST_F(HostTest, OpensAWindowWithTheBridgeInstalledAndAnnouncesIt) {
  std::vector<std::string> announced;
  for (std::string_view name : {event_names::kWindowCreated, event_names::kWebviewCreated}) {
    // Listening has to begin before open(), since the announcements are made during the opening.
    // The window is announced ahead of its web view.
    ASSERT_TRUE(host_->events().listen_native(name, EventTarget::any(), [&](const EmittedEvent& e) {
      announced.push_back(std::string(e.name) + " " + e.payload.dump());
    }));
  }
  open("main");
  EXPECT_EQ(announced, (std::vector<std::string>{R"(bridge://window-created {"label":"main"})",
                                                 R"(bridge://webview-created {"label":"main"})"}));
  auto* window = backend_.window("main");
  auto* view = backend_.webview("main");
  ASSERT_TRUE(window && view);
  EXPECT_TRUE(window->shown);
  EXPECT_EQ(view->loaded, std::vector<std::string>{"bridge://localhost/"});
  ASSERT_EQ(view->options.scripts.size(), 5u);  // four of the bridge, one of the probe
  // The invoke key reaches the page inside one of the bridge's own scripts, and the service's
  // script comes after those.
  EXPECT_NE(view->options.scripts[1].source.find(kKey), std::string::npos);
  EXPECT_NE(view->options.scripts[4].source.find("window.probe = 1;"), std::string::npos);
  EXPECT_EQ(host_->find_window("main"), window);
  EXPECT_EQ(host_->find_window("other"), nullptr);
}

TEST_F(HostTest, AnswersSchemeRequestsAndPostedMessagesOfItsPages) {
  open("main");
  std::optional<platform::SchemeResponse> reply;
  ASSERT_TRUE(backend_.webview("main")->request("ipc", scheme_request("plugin:probe|echo", R"({"a":1})"),
                                                [&](platform::SchemeResponse r) { reply = std::move(r); }));
  // The scheme reply is expected as soon as request() returns, with no drain; the posted call
  // further down is answered through the queue.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(std::string(reply->body.begin(), reply->body.end()), R"({"a":1})");

  backend_.webview("main")->options.on_message(posted(posted_message("plugin:probe|echo", {{"b", 2}})));
  // The observer hears the origin of the posting document. The single entry also shows that the
  // scheme request before it was not reported.
  EXPECT_EQ(posted_from_, std::vector<std::string>{std::string(kOrigin)});
  auto scripts = evaluated("main");
  ASSERT_EQ(scripts.size(), 1u);
  // The script was evaluated for the document that posted the call, not merely for whatever the
  // web view shows.
  EXPECT_EQ(backend_.webview("main")->documents, std::vector<platform::DocumentRef>{kDocument});
  EXPECT_TRUE(scripts[0].starts_with("window.__BRIDGE_INTERNALS__.deliver([7,")) << scripts[0];
  EXPECT_NE(scripts[0].find(R"({"b":2})"), std::string::npos) << scripts[0];

  // A refusal goes to the error callback.
  backend_.webview("main")->options.on_message(posted(posted_message("plugin:probe|nope", {})));
  scripts = evaluated("main");
  // Two is the running total: the first answer plus this refusal.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_TRUE(scripts[1].starts_with("window.__BRIDGE_INTERNALS__.deliver([8,")) << scripts[1];
}

TEST_F(HostTest, RejectsAnUnreadablePostedCallThroughTheIdsBesideItAndLogsIt) {
  open("main");
  // Two hundred nested arrays exceed the JSON parser's depth limit, so the ids cannot come from
  // the text and have to be taken from beside it.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  backend_.webview("main")->options.on_message(posted(deep, 7, 8));
  auto scripts = evaluated("main");
  // The console line comes first and the rejection second, both from one message.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_TRUE(scripts[0].starts_with("console.error(\"JSON error: recursion limit exceeded")) << scripts[0];
  EXPECT_TRUE(scripts[1].starts_with("window.__BRIDGE_INTERNALS__.deliver([8,\"recursion limit exceeded"))
      << scripts[1];

  // Without ids only the console hears of it.
  backend_.webview("main")->options.on_message(posted(deep));
  scripts = evaluated("main");
  // One script more than before, so nothing was delivered to a callback.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_TRUE(scripts[2].starts_with("console.error(")) << scripts[2];
}

TEST_F(HostTest, AnswersGoOnlyToTheDocumentThatAsked) {
  open("main");
  auto* view = backend_.webview("main");
  // Each answer names its own document; one that is gone drops it.
  const platform::DocumentRef other{"0123456789abcdef0123456789abcdef", std::string(kOrigin)};
  view->options.on_message(posted(posted_message("plugin:probe|echo", {{"n", 1}}), std::nullopt, std::nullopt, other));
  // The document is marked gone before its call is posted, so the call still arrives but its
  // answer has nowhere to go.
  view->gone_documents.push_back(kDocument.token);
  view->options.on_message(posted(posted_message("plugin:probe|echo", {{"n", 2}})));
  auto scripts = evaluated("main");
  // Both calls were posted, but only n = 1 is answered, and the recorded document confirms who
  // received it.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find(R"({"n":1})"), std::string::npos) << scripts[0];
  EXPECT_EQ(view->documents, std::vector<platform::DocumentRef>{other});
}

TEST_F(HostTest, RefusesOpaqueDocumentsAndDropsCallsThroughKeptFunctions) {
  open("main");
  auto* view = backend_.webview("main");
  // A sandboxed frame, a data: document, a document served with a sandbox policy.
  const platform::DocumentRef opaque{kDocument.token, "null"};
  view->options.on_message(posted(posted_message("plugin:probe|echo", {}), 7, 8, opaque));
  auto scripts = evaluated("main");
  // As with unreadable text, there is one console line and one rejection through error id 8.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_TRUE(scripts[1].starts_with("window.__BRIDGE_INTERNALS__.deliver([8,\"the page that posted the message has no valid URL"))
      << scripts[1];

  // A function kept from a document its frame no longer shows: nothing runs,
  // nothing is answered.
  platform::PostedMessage stale;
  stale.stale = true;
  ::testing::internal::CaptureStderr();
  // Capturing starts just before this call, so the exact comparison covers only what it prints.
  view->options.on_message(std::move(stale));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "a call from a document that its frame no longer shows was dropped\n");
  // The count is unchanged from the opaque case, so the stale call caused neither a console line
  // nor an answer.
  EXPECT_EQ(evaluated("main").size(), 2u);
}

TEST_F(HostTest, RefusesRequestsFromAWebViewWhoseWindowIsGone) {
  open("main");
  // With "main" still open, destroying the second window is not the last close and does not end
  // the run.
  open("second");
  auto* view = backend_.webview("second");
  // The window is destroyed directly, without a close request. The fake web view outlives it,
  // which is how a late call can still come in.
  backend_.window("second")->destroy();
  std::optional<platform::SchemeResponse> reply;
  view->request("ipc", scheme_request("plugin:probe|echo", "{}"),
                [&](platform::SchemeResponse r) { reply = std::move(r); });
  ASSERT_TRUE(reply);
  // A scheme request must still get a reply, so it is refused with a status. A posted call is
  // dropped without one, before the observer hears of it.
  EXPECT_EQ(reply->status, 500);
  view->options.on_message(posted(posted_message("plugin:probe|echo", {})));
  EXPECT_TRUE(evaluated("second").empty());
  EXPECT_TRUE(posted_from_.empty());
  EXPECT_EQ(host_->find_window("second"), nullptr);
}

TEST_F(HostTest, AGuardingListenerKeepsTheWindowOpenAndTheLastCloseEndsTheRun) {
  open("main");
  auto page = host_->webviews().find("main");
  ASSERT_TRUE(page);
  // A page listener on close-requested is what makes a window guarded: the request is then
  // delivered to the page as an event, and the window stays.
  auto guard = host_->events().listen(*page, event_names::kCloseRequested, EventTarget::window("main"), 3);
  ASSERT_TRUE(guard);
  backend_.window("main")->request_close();
  EXPECT_FALSE(backend_.window("main")->destroyed);
  // The status is empty until a quit is asked for, which keeps "not quitting" apart from quitting
  // with 0.
  EXPECT_FALSE(backend_.quit_status);
  auto scripts = evaluated("main");
  ASSERT_FALSE(scripts.empty());
  EXPECT_NE(scripts.back().find(event_names::kCloseRequested), std::string::npos) << scripts.back();

  host_->events().unlisten(event_names::kCloseRequested, *guard);
  backend_.window("main")->request_close();
  EXPECT_EQ(host_->find_window("main"), nullptr);
  EXPECT_EQ(backend_.quit_status, 0);
  EXPECT_TRUE(host_->labels().empty());
  // Each close attempt reports close-requested, guarded or not. Destruction follows only the
  // second, and the exit request comes after the last window is gone.
  EXPECT_EQ(probe_->seen, (std::vector<std::string>{"main bridge://close-requested", "main bridge://close-requested",
                                                    "main bridge://destroyed", "exit requested"}));
}

TEST_F(HostTest, AnUnguardedCloseAsksThePageAndTheWindowGoesOnlyOnceThePageLetsItGo) {
  open("main");
  auto* view = backend_.webview("main");
  ASSERT_NE(view, nullptr);
  // With this set, a close request is put to the page and the window waits for on_close(); in the
  // previous test an unguarded close went through at once.
  view->asks_page = true;
  auto page = host_->webviews().find("main");
  ASSERT_TRUE(page);
  // A guarded close never reaches the page.
  auto guard = host_->events().listen(*page, event_names::kCloseRequested, EventTarget::window("main"), 3);
  ASSERT_TRUE(guard);
  backend_.window("main")->request_close();
  // The guard is consulted before the page, so the page's count stays at zero.
  EXPECT_EQ(view->asked_to_close, 0);
  host_->events().unlisten(event_names::kCloseRequested, *guard);
  // Unguarded, the page is asked; the user staying leaves everything as it was.
  backend_.window("main")->request_close();
  EXPECT_EQ(view->asked_to_close, 1);
  EXPECT_FALSE(backend_.window("main")->destroyed);
  EXPECT_FALSE(backend_.quit_status);
  // The page lets go (or did not answer in time): the exit sequence runs.
  view->options.on_close();
  // Calling on_close() stands for the page letting go, and only then do the window and, as it was
  // the last, the run end.
  EXPECT_EQ(host_->find_window("main"), nullptr);
  EXPECT_EQ(backend_.quit_status, 0);
}

TEST_F(HostTest, SendsWindowEventsToTheWindowAndDragEventsToAnyMatchingLabel) {
  open("main");
  auto page = host_->webviews().find("main");
  ASSERT_TRUE(page);
  ASSERT_TRUE(host_->events().listen(*page, event_names::kResize, EventTarget::window("main"), 1));
  ASSERT_TRUE(host_->events().listen(*page, event_names::kDragDrop, EventTarget::webview("main"), 2));
  // Anything that opening and listening queued is run and then cleared, so the counts below cover
  // the two window events alone.
  evaluated("main");
  backend_.webview("main")->scripts.clear();

  auto& callbacks = backend_.window("main")->callbacks;
  callbacks.event({platform::WindowEventKind::Resized, Json{{"width", 1}, {"height", 2}}});
  callbacks.event({platform::WindowEventKind::DragDropped, Json{{"paths", Json::array()}}});
  auto scripts = evaluated("main");
  // One script per event, in the order raised: the resize matched a window target and the drop a
  // web view target, both labelled "main".
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find(event_names::kResize), std::string::npos);
  EXPECT_NE(scripts[1].find(event_names::kDragDrop), std::string::npos);
  // The probe receives both events under the window's label, independently of the page's
  // listeners.
  EXPECT_EQ(probe_->seen, (std::vector<std::string>{"main bridge://resize", "main bridge://drag-drop"}));
}

TEST_F(HostTest, AWebViewThatCannotBeMadeFailsTheOpening) {
  // The flag has to be set before opening. The Host is called directly because the open() helper
  // asserts success.
  backend_.fail_webviews = true;
  platform::WindowOptions window;
  window.label = "main";
  EXPECT_FALSE(host_->open(window, {}, "bridge://localhost/"));
  // The failed opening must leave no window registered under the label.
  EXPECT_EQ(host_->find_window("main"), nullptr);
}

}  // namespace
}  // namespace bw::bridge
