/*
 * Checks the event layer from both of its entrances: direct calls on Events, and commands that
 * run_command sends through EventService on the test's own thread. Web views are fakes that record
 * each statement queued in them, so most tests register listeners, clear the recording, emit, and
 * then read back the statement or the ids at its end. The fixture shares one Webviews directory
 * and one Events among its tests' steps, with ids counted from 0 in each test. The first tests
 * need no fixture and cover event names and targets as values; the last ones cover the embedded
 * scripts and the directory itself.
 */
#include "bridge/events.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "base/embedded.hpp"
#include "bridge/event_service.hpp"
#include "fakes.hpp"

namespace bw::bridge {
namespace {

using testing::FakeWebview;
using testing::fake_webview;
using testing::run_command;

// The ids in the array that ends a dispatch statement.
std::set<EventId> dispatched_ids(const std::string& statement) {
  // An empty result can mean that the statement has no brackets, that its list is empty, or that
  // nothing was queued, since FakeWebview::last() answers an empty string then.
  std::set<EventId> ids;
  // The search runs from the end because the payload comes before the ids and may hold brackets of
  // its own.
  auto open = statement.rfind('[');
  if (open == std::string::npos) return ids;
  auto close = statement.find(']', open);
  std::string list = statement.substr(open + 1, close - open - 1);
  // For the list "0,2" the first pass reads 0 with used = 1 and moves i to 2; the second reads 2
  // and moves i to 4, past the size of 3, which ends the loop. std::stoul throws on text that is
  // no number, so a malformed list fails the test instead of yielding fewer ids.
  for (std::size_t i = 0; i < list.size();) {
    std::size_t used = 0;
    ids.insert(static_cast<EventId>(std::stoul(list.substr(i), &used)));
    i += used + 1;  // the number and its comma
  }
  return ids;
}

// GoogleTest builds a new fixture for each test, so ids start at 0 and the only web view in the
// directory is "main". Tests that count on exact ids rely on this.
struct EventsFixture : ::testing::Test {
  // The body runs after all the members below are initialised, so main_view exists here although
  // it is declared last.
  EventsFixture() { webviews.add(main_view); }

  // Builds the full argument object of the "listen" command. The handler is the page's own
  // callback number and is separate from the id that the answer carries, so tests that don't look
  // at it leave it at 1.
  Json listen_body(std::string_view event, const EventTarget& target, std::uint32_t handler = 1) {
    return Json{{"event", event}, {"target", to_json(target)}, {"handler", handler}};
  }

  // Declared in order of dependence: members are initialised from top to bottom and destroyed in
  // reverse, so the directory outlives the Events built on it, and Events outlives the service.
  Webviews webviews;
  Events events{webviews};
  EventService service{events};
  std::shared_ptr<FakeWebview> main_view = fake_webview("main");
};

TEST(EventNames, AcceptLettersAndDigitsOfAnyScriptAndFourMarks) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The name with a zero byte is built with an explicit length of 3; from the bare literal the
  // string would end at the zero and become "a", which is valid. The emoji is well-formed UTF-8
  // but neither letter nor digit, while the lone \xC3 starts a two-byte sequence that never ends.
  const Case cases[] = {
      {"", true},
      {"näme", true},
      {"a-b/c:d_E9", true},
      {"日本語", true},
      {"٣Ⅻ²", true},  // decimal digit, letter number and other number
      {"a.b", false},
      {"a b", false},
      {"a'b", false},
      {"a\\b", false},
      {"a\"b", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
      {"smile\xF0\x9F\x98\x80", false},
      {"\xC3", false},  // a truncated UTF-8 sequence
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;

  // The built-in names pass through the same check when a page listens for them, so a reserved
  // name outside the permitted characters could not be listened for.
  for (auto reserved : {event_names::kResize, event_names::kMove, event_names::kCloseRequested,
                        event_names::kDestroyed, event_names::kFocus, event_names::kBlur,
                        event_names::kScaleChange, event_names::kThemeChanged, event_names::kDragEnter,
                        event_names::kDragOver, event_names::kDragDrop, event_names::kDragLeave,
                        event_names::kWindowCreated, event_names::kWebviewCreated}) {
    EXPECT_TRUE(is_valid_event_name(reserved)) << reserved;
  }
}

TEST(EventTargets, AreReadStrictlyWithTheReadersMessages) {
  struct Case {
    const char* json;
    Result<EventTarget> expected;
  };
  // Three rules show in the rows. A label is ignored where the kind takes none, an empty label is
  // still a label, and kinds are case-sensitive, so "any" is an unknown variant. An absent label
  // and a null label also give different errors: the first is a missing field, the second a wrong
  // type.
  const Case cases[] = {
      {R"({"kind":"Any"})", EventTarget::any()},
      {R"({"kind":"App","label":"ignored"})", EventTarget::app()},
      {R"({"kind":"AnyLabel","label":""})", EventTarget::any_label("")},
      {R"({"kind":"WebviewWindow","label":"main"})", EventTarget::webview_window("main")},
      {R"({})", fail("missing field `kind`")},
      {R"({"label":"main"})", fail("missing field `kind`")},
      {R"({"kind":"Frame","label":"main"})",
       fail("unknown variant `Frame`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
            "`WebviewWindow`")},
      {R"({"kind":"any"})", fail("unknown variant `any`, expected one of `Any`, `AnyLabel`, `App`, "
                                 "`Window`, `Webview`, `WebviewWindow`")},
      {R"({"kind":"Window"})", fail("missing field `label`")},
      {R"({"kind":"Webview","label":null})", fail("invalid type: null, expected a string")},
      {R"({"kind":7})", fail("invalid type: integer `7`, expected a string")},
      {R"("Any")", fail("invalid type: string \"Any\", expected an event target object")},
  };
  for (const auto& c : cases) EXPECT_EQ(event_target_from_json(Json::parse(c.json)), c.expected) << c.json;
}

TEST(EventTargets, AreWrittenWithKindBeforeLabel) {
  // The comparison is on the text, not on parsed JSON, so a change in key order fails here. A kind
  // without a label writes no label key at all.
  EXPECT_EQ(to_json_text(to_json(EventTarget::window("main"))), R"({"kind":"Window","label":"main"})");
  EXPECT_EQ(to_json_text(to_json(EventTarget::app())), R"({"kind":"App"})");
}

// Every addressing of an emission against listeners of every target, through
// both page and native listeners: each row lists the listeners it reaches.
TEST_F(EventsFixture, EmissionsReachExactlyTheListenersWhoseTargetsMatch) {
  // Five kinds of address, four of them labelled, give ten listeners: Any and App once, and the
  // other four for both "main" and "other".
  const std::vector<std::pair<std::string, EventTarget>> listeners = {
      {"Any", EventTarget::any()},
      {"App", EventTarget::app()},
      {"AnyLabel main", EventTarget::any_label("main")},
      {"Window main", EventTarget::window("main")},
      {"Webview main", EventTarget::webview("main")},
      {"WebviewWindow main", EventTarget::webview_window("main")},
      {"AnyLabel other", EventTarget::any_label("other")},
      {"Window other", EventTarget::window("other")},
      {"Webview other", EventTarget::webview("other")},
      {"WebviewWindow other", EventTarget::webview_window("other")},
  };
  using Names = std::set<std::string>;
  // Two ways to address a window differ on purpose in these rows. A target of window "main"
  // reaches AnyLabel main and Window main but not WebviewWindow main; the audience window "main"
  // reaches Window main and WebviewWindow main but not AnyLabel main. A listener on Any is in
  // every row, even the one for a label nobody has, whereas App is reached only by everybody, Any
  // and App.
  const std::vector<std::pair<Audience, Names>> rows = {
      {Audience::everybody(),
       {"Any", "App", "AnyLabel main", "Window main", "Webview main", "WebviewWindow main",
        "AnyLabel other", "Window other", "Webview other", "WebviewWindow other"}},
      {Audience::target(EventTarget::any()),
       {"Any", "App", "AnyLabel main", "Window main", "Webview main", "WebviewWindow main",
        "AnyLabel other", "Window other", "Webview other", "WebviewWindow other"}},
      {Audience::target(EventTarget::any_label("main")),
       {"Any", "AnyLabel main", "Window main", "Webview main", "WebviewWindow main"}},
      {Audience::target(EventTarget::window("main")), {"Any", "AnyLabel main", "Window main"}},
      {Audience::target(EventTarget::webview("main")), {"Any", "AnyLabel main", "Webview main"}},
      {Audience::target(EventTarget::webview_window("main")),
       {"Any", "AnyLabel main", "WebviewWindow main"}},
      {Audience::target(EventTarget::app()), {"Any", "App"}},
      {Audience::target(EventTarget::window("nobody")), {"Any"}},
      {Audience::window("main"), {"Any", "Window main", "WebviewWindow main"}},
      {Audience::webview("main"), {"Any", "Webview main", "WebviewWindow main"}},
  };

  // Dispatch statements carry ids only, so this map leads back from an id to the listener's name
  // in the table.
  std::map<EventId, std::string> name_of;
  std::set<std::string> native_reached;
  for (const auto& [name, target] : listeners) {
    auto page_id = events.listen(*main_view, "ev", target, 1);
    ASSERT_TRUE(page_id.has_value());
    name_of[*page_id] = name;
    // The callback keeps its own copy of the name but shares native_reached by reference, so that
    // set must outlive the emissions below.
    auto native_id = events.listen_native("ev", target, [&, name](const EmittedEvent&) {
      native_reached.insert(name);
    });
    ASSERT_TRUE(native_id.has_value());
  }

  for (std::size_t row = 0; row < rows.size(); ++row) {
    // Both records are emptied for each row; otherwise a listener reached by an earlier row would
    // still count in this one.
    main_view->clear();
    native_reached.clear();
    ASSERT_TRUE(events.emit_to_audience(rows[row].first, "ev", nullptr).has_value());
    Names page_reached;
    // Page and native listeners draw ids from one counter, so page listeners hold the even ids
    // here and native ones the odd. A native id in the statement would make at() throw.
    for (EventId id : dispatched_ids(main_view->last())) page_reached.insert(name_of.at(id));
    EXPECT_EQ(page_reached, rows[row].second) << "row " << row;
    EXPECT_EQ(native_reached, rows[row].second) << "row " << row;
  }
}

TEST_F(EventsFixture, EmitWritesOneDispatchStatementPerWebviewWithItsListeners) {
  auto other_view = fake_webview("other");
  auto quiet_view = fake_webview("quiet");
  webviews.add(other_view);
  webviews.add(quiet_view);
  // Ids run on across web views and events; the handler numbers 11 to 14 are chosen to be unlike
  // any id, so a mix-up of the two would show.
  ASSERT_EQ(events.listen(*main_view, "ev", EventTarget::any(), 11), EventId{0});
  ASSERT_EQ(events.listen(*other_view, "ev", EventTarget::any(), 12), EventId{1});
  ASSERT_EQ(events.listen(*main_view, "ev", EventTarget::window("main"), 13), EventId{2});
  ASSERT_EQ(events.listen(*quiet_view, "other-event", EventTarget::any(), 14), EventId{3});
  // Listening itself queues a statement in the web view, so these are dropped before the emission
  // is examined.
  main_view->clear();
  other_view->clear();
  quiet_view->clear();

  // The apostrophe in the payload checks quoting: the payload goes in as JSON with double quotes,
  // where an apostrophe needs no escape, while the event name stands in single quotes, which a
  // valid name cannot contain.
  auto answer = run_command(service, "emit", Json{{"event", "ev"}, {"payload", {{"x", "it's"}}}});
  ASSERT_EQ(answer.kind, Response::Kind::Json);
  EXPECT_EQ(answer.json_text, "null");
  // Listeners 0 and 2 share one statement because both live in "main". The statement tests for the
  // page's function before calling it, so a page without that function skips the event without an
  // error.
  EXPECT_EQ(main_view->scripts(),
            std::vector<std::string>{
                "window.__internal_unstable_listeners_function_id__ && "
                "window.__internal_unstable_listeners_function_id__({ event: 'ev', payload: {\"x\":\"it's\"} }, "
                "[0,2])"});
  ASSERT_EQ(other_view->scripts().size(), 1u);
  EXPECT_EQ(dispatched_ids(other_view->last()), std::set<EventId>{1});
  // Its only listener is for another event, so it gets no statement at all, not one with an empty
  // list.
  EXPECT_TRUE(quiet_view->scripts().empty());

  // Without a payload the envelope carries null.
  (void)run_command(service, "emit_to",
                    Json{{"event", "ev"}, {"target", {{"kind", "Webview"}, {"label", "other"}}}});
  EXPECT_NE(other_view->last().find("payload: null }, [1]"), std::string::npos) << other_view->last();
}

TEST_F(EventsFixture, ListenRecordsTheListenerInThePageAndAnswersItsId) {
  // The web view is passed explicitly because run_command otherwise makes a new fake, also
  // labelled "main", and the statement would land there instead of in main_view.
  auto answer = run_command(service, "listen", listen_body("näme", EventTarget::window("main"), 42),
                            main_view);
  ASSERT_EQ(answer.kind, Response::Kind::Json) << answer.error;
  EXPECT_EQ(answer.json_text, "0");
  ASSERT_EQ(main_view->scripts().size(), 1u);
  const std::string statement = main_view->last();
  for (const char* part : {"__internal_unstable_listeners_object_id__", "'näme'",
                           R"(target: {"kind":"Window","label":"main"})", "handlerId: 42",
                           "Object.create(null)", "configurable: true"}) {
    EXPECT_NE(statement.find(part), std::string::npos) << part << " in " << statement;
  }
  // A window target alone does not guard the close; the event must be the close request as well.
  EXPECT_FALSE(events.close_is_guarded("main"));
  EXPECT_TRUE(events.has_page_listener("näme", [](const EventTarget& t) {
    return t == EventTarget::window("main");
  }));
}

TEST_F(EventsFixture, ListenersOfPagesAndNativeCodeShareOneIdCounter) {
  // The first two calls are identical in event, target and handler, yet each gets an id of its
  // own: a repeated listen is a second listener, not a replacement.
  auto first = run_command(service, "listen", listen_body("", EventTarget::any()), main_view);
  auto second = run_command(service, "listen", listen_body("", EventTarget::any()), main_view);
  auto native = events.listen_native("x", EventTarget::any(), [](const EmittedEvent&) {});
  auto third = run_command(service, "listen", listen_body("x", EventTarget::any()), main_view);
  EXPECT_EQ(first.json_text, "0");
  EXPECT_EQ(second.json_text, "1");
  EXPECT_EQ(native, EventId{2});
  EXPECT_EQ(third.json_text, "3");
}

TEST_F(EventsFixture, ListenersRegisteredFromSeveralThreadsGetDistinctIdsAndAllReceiveEmissions) {
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  // Guards ids and native_seen, since callbacks and loop bodies run on several threads at once.
  std::mutex mutex;
  std::set<EventId> ids;
  std::multiset<EventId> native_seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto page = events.listen(*main_view, "ev", EventTarget::any(), 1);
        auto native = events.listen_native("ev", EventTarget::any(), [&](const EmittedEvent& e) {
          std::lock_guard lock(mutex);
          native_seen.insert(e.id);
        });
        (void)events.emit("ev", i);
        // Taken only after emit has returned. The native callback locks the same mutex, which is
        // not recursive, so holding it across the emission would block the delivery.
        std::lock_guard lock(mutex);
        ids.insert(*page);
        ids.insert(*native);
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(2 * kThreads * kEach));
  // Four threads times 25 rounds times two listeners make 200 ids. With 200 distinct values and
  // 199 as the largest, counting from 0, no id was skipped or given twice.
  EXPECT_EQ(*ids.rbegin(), static_cast<EventId>(2 * kThreads * kEach - 1));

  // The rounds above emitted while listeners were still being added, so how many each emission
  // reached depends on timing. Only a fresh emission after the join has a fixed result.
  main_view->clear();
  native_seen.clear();
  ASSERT_TRUE(events.emit("ev", nullptr).has_value());
  EXPECT_EQ(dispatched_ids(main_view->last()).size(), static_cast<std::size_t>(kThreads * kEach));
  // A multiset keeps repeats, so a listener called twice would push the count over 100.
  EXPECT_EQ(native_seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(EventsFixture, CommandsRefuseBadArgumentsWithTheArgumentTexts) {
  // A valid target for the rows that test another argument, so that only the argument under test
  // can be refused.
  const Json any = to_json(EventTarget::any());
  struct Case {
    const char* command;
    Body body;
    const char* error;
  };
  // Each error names the argument and the command before the reason. The handler rows probe the
  // range of u32: 4294967296 is one more than its largest value, and -1 is below its smallest. The
  // string "1" is refused as a type, not converted, and a bytes body fails at the first key the
  // command asks for.
  const Case cases[] = {
      {"listen", Json{{"event", "a.b"}, {"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: Event name must include only alphanumeric "
       "characters, `-`, `/`, `:` and `_`."},
      {"emit", Json{{"event", "a b"}},
       "invalid args `event` for command `emit`: Event name must include only alphanumeric "
       "characters, `-`, `/`, `:` and `_`."},
      {"listen", Json{{"event", 5}, {"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: invalid type: integer `5`, expected a string"},
      {"listen", Json{{"event", "e"}, {"target", Json::object()}, {"handler", 1}},
       "invalid args `target` for command `listen`: missing field `kind`"},
      {"emit_to", Json{{"event", "e"}, {"target", {{"kind", "Window"}}}},
       "invalid args `target` for command `emit_to`: missing field `label`"},
      {"emit_to", Json{{"event", "e"}},
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"listen", Json{{"event", "e"}, {"target", any}, {"handler", 4294967296ull}},
       "invalid args `handler` for command `listen`: invalid value: integer `4294967296`, expected u32"},
      {"listen", Json{{"event", "e"}, {"target", any}, {"handler", -1}},
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {"listen", Json{{"event", "e"}, {"target", any}, {"handler", "1"}},
       "invalid args `handler` for command `listen`: invalid type: string \"1\", expected u32"},
      {"listen", Json{{"event", "e"}, {"target", any}},
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"unlisten", Json{{"event", "e"}, {"eventId", 1.5}},
       "invalid args `eventId` for command `unlisten`: invalid type: floating point `1.5`, expected u32"},
      {"emit", Bytes{1, 2},
       "invalid args `event` for command `emit`: command emit expected a value for key event but the "
       "IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto answer = run_command(service, c.command, c.body, main_view);
    ASSERT_EQ(answer.kind, Response::Kind::Error) << c.error;
    EXPECT_EQ(answer.error, Json(c.error));
  }
  // No refused call, "listen" included, may leave a statement in the page.
  EXPECT_TRUE(main_view->scripts().empty());
}

TEST_F(EventsFixture, UnlistenRemovesOnlyTheEntryOfThatEventAndIgnoresUnknownIds) {
  ASSERT_EQ(events.listen(*main_view, "a", EventTarget::any(), 1), EventId{0});
  auto other_view = fake_webview("other");
  webviews.add(other_view);
  ASSERT_EQ(events.listen(*other_view, "a", EventTarget::any(), 1), EventId{1});

  // The first body has a known event with an id nobody holds; the second has id 0, which exists
  // but under "a", not "b". Both answer null like a successful call, so a caller cannot tell from
  // the answer whether an entry was removed.
  for (const Json& body : {Json{{"event", "a"}, {"eventId", 77}}, Json{{"event", "b"}, {"eventId", 0}}}) {
    auto answer = run_command(service, "unlisten", body, main_view);
    ASSERT_EQ(answer.kind, Response::Kind::Json);
    EXPECT_EQ(answer.json_text, "null");
  }
  main_view->clear();
  ASSERT_TRUE(events.emit("a", nullptr).has_value());
  // Listener 0 must have survived the unlisten that gave its id with the wrong event.
  EXPECT_EQ(dispatched_ids(main_view->last()), std::set<EventId>{0});

  // Unlisten reaches the entry whichever web view made it.
  (void)run_command(service, "unlisten", Json{{"event", "a"}, {"eventId", 1}}, main_view);
  other_view->clear();
  ASSERT_TRUE(events.emit("a", nullptr).has_value());
  // With its only entry removed the web view is left out of the emission altogether.
  EXPECT_TRUE(other_view->scripts().empty());
}

TEST_F(EventsFixture, AWebviewThatIsGoneFailsListenAndEndsAnEmission) {
  main_view->gone = true;
  auto answer = run_command(service, "listen", listen_body("e", EventTarget::any()), main_view);
  ASSERT_EQ(answer.kind, Response::Kind::Error);
  EXPECT_EQ(answer.error, Json("failed to evaluate script: web view `main` is gone"));
  // The predicate accepts every target, so this asks whether "e" has any page listener: a listen
  // that fails must leave no entry behind.
  EXPECT_FALSE(events.has_page_listener("e", [](const EventTarget&) { return true; }));

  // The web view comes back only so that an entry can be registered; it then goes again while
  // still in the directory, which is the state that makes an emission fail.
  main_view->gone = false;
  ASSERT_TRUE(events.listen(*main_view, "e", EventTarget::any(), 1).has_value());
  main_view->gone = true;
  EXPECT_EQ(events.emit("e", nullptr), fail("failed to evaluate script: web view `main` is gone"));

  // Entries outlive their web view; once it has left the directory it is skipped.
  webviews.remove("main");
  EXPECT_TRUE(events.emit("e", nullptr).has_value());
}

TEST_F(EventsFixture, NativeEmissionsRefuseBadNamesAndDeliverNothing) {
  bool called = false;
  // Events words this refusal differently from the commands: it ends with the offending name and
  // mentions neither argument nor command.
  EXPECT_EQ(events.listen(*main_view, "a.b", EventTarget::any(), 1),
            fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: a.b"));
  // The empty string is a valid event name, so this registration succeeds.
  ASSERT_TRUE(events.listen_native("", EventTarget::any(), [&](const EmittedEvent&) { called = true; }));
  main_view->clear();
  EXPECT_EQ(events.emit_to(EventTarget::any(), "a b", nullptr),
            fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: a b"));
  EXPECT_EQ(events.emit_to_window("main", "a'b", nullptr),
            fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: a'b"));
  EXPECT_FALSE(called);
  EXPECT_TRUE(main_view->scripts().empty());
}

TEST_F(EventsFixture, NativeListenersReceiveTheEventUnderTheirOwnIdAndMayUnlistenThemselves) {
  std::vector<std::string> seen;
  // The callback needs its own id, which is known only once listen_native has returned. It
  // therefore reads this variable by reference, and nothing may be emitted before the assignment
  // below.
  EventId self = 0;
  auto id = events.listen_native("store://change", EventTarget::any(), [&](const EmittedEvent& e) {
    seen.push_back(std::string(e.name) + " " + e.payload.dump() + " " + std::to_string(e.id));
    // Runs in the middle of a delivery, so emit has to allow the set of listeners to change while
    // it is calling one of them.
    events.unlisten_native(self);
  });
  ASSERT_TRUE(id.has_value());
  self = *id;
  ASSERT_TRUE(events.emit("store://change", Json{{"key", "k"}}).has_value());
  ASSERT_TRUE(events.emit("store://change", Json{{"key", "k"}}).has_value());
  // One entry for two emissions: the first call removed the listener, so the second found none.
  // The number at the end shows that a native listener sees its own id in the event.
  EXPECT_EQ(seen, std::vector<std::string>{"store://change {\"key\":\"k\"} " + std::to_string(self)});
}

TEST_F(EventsFixture, OnlyWindowListenersForCloseRequestedGuardTheWindow) {
  struct Case {
    std::string event;
    EventTarget target;
    bool guarded;
  };
  // The guard is narrower than delivery. Listeners on Any or on the label "main" can receive
  // events addressed to the window, yet they don't hold up its close; only Window and
  // WebviewWindow targets with the same label do.
  const Case cases[] = {
      {"bridge://close-requested", EventTarget::webview_window("main"), true},
      {"bridge://close-requested", EventTarget::window("main"), true},
      {"bridge://close-requested", EventTarget::any(), false},
      {"bridge://close-requested", EventTarget::any_label("main"), false},
      {"bridge://close-requested", EventTarget::webview("main"), false},
      {"bridge://close-requested", EventTarget::window("other"), false},
      {"bridge://destroyed", EventTarget::webview_window("main"), false},
  };
  for (const auto& c : cases) {
    // A new Events for each row, because a guard from an earlier row would otherwise hide a row
    // that expects none.
    Events fresh(webviews);
    ASSERT_TRUE(fresh.listen(*main_view, c.event, c.target, 1).has_value());
    EXPECT_EQ(fresh.close_is_guarded("main"), c.guarded) << c.event << " " << to_json(c.target).dump();
  }

  // An unlisten lifts the guard.
  auto id = events.listen(*main_view, "bridge://close-requested", EventTarget::webview_window("main"), 1);
  ASSERT_TRUE(events.close_is_guarded("main"));
  events.unlisten("bridge://close-requested", *id);
  EXPECT_FALSE(events.close_is_guarded("main"));
}

TEST(EventScripts, AreEmbeddedAndTheServiceInstallsItsPageObject) {
  Webviews webviews;
  Events events(webviews);
  EventService service(events);
  EXPECT_NE(service.page_script().find("__BRIDGE_EVENT_PLUGIN_INTERNALS__"), std::string_view::npos);
  const auto* registry = embedded::find(embedded::bridge_scripts, "/events.js");
  // A lookup that finds nothing gives null, so the test must stop here before the pointer is used.
  ASSERT_NE(registry, nullptr);
  EXPECT_NE(registry->text().find(kListenersFunction), std::string_view::npos);
}

TEST(Webviews, FindsReplacesAndForgetsWebviewsByLabel) {
  Webviews webviews;
  auto first = fake_webview("main");
  auto second = fake_webview("main");
  // Both fakes carry the label "main", so the second takes the place of the first, and a label
  // never maps to two web views.
  webviews.add(first);
  webviews.add(second);
  EXPECT_EQ(webviews.find("main"), second);
  EXPECT_EQ(webviews.all().size(), 1u);
  ASSERT_TRUE(webviews.evaluate("main", "1").has_value());
  EXPECT_EQ(second->scripts(), std::vector<std::string>{"1"});

  // A web view that is still listed but gone and one that was removed give the same error, so
  // callers have one failure to handle; find() is what tells the two apart.
  second->gone = true;
  EXPECT_EQ(webviews.evaluate("main", "2"), fail("failed to evaluate script: web view `main` is gone"));
  webviews.remove("main");
  EXPECT_EQ(webviews.find("main"), nullptr);
  EXPECT_EQ(webviews.evaluate("main", "3"), fail("failed to evaluate script: web view `main` is gone"));
}

}  // namespace
}  // namespace bw::bridge
