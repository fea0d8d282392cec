/*
 * Checks how native data reaches a page callback: short payloads are written into a runCallback
 * statement, longer ones are parked and collected by the service's fetch command. The channels,
 * send_to_callback and the ChannelService share one PendingPayloads, so an id read out of a
 * recorded statement can be handed straight to fetch(). No script runs; FakeWebview records the
 * statement text and the tests compare it. Releasing a channel also queues a statement, so where
 * the last holder lets go decides what the recorded list contains.
 */
#include "bridge/channels.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes.hpp"

namespace bw::bridge {
namespace {

using testing::FakeWebview;
using testing::fake_webview;
using testing::run_command;

// A JSON string text of exactly `size` bytes.
std::string json_text_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'a') + "\""; }

// The id travels only in the header, and the body is null. An absent header sends no entry at all,
// which differs from an empty one. The default sender has no document_ref, so it calls without
// naming a document.
Response fetch(ChannelService& service, std::optional<std::string> header,
               std::shared_ptr<WebviewHandle> from = fake_webview("main")) {
  Headers headers;
  if (header) headers.push_back({"bridge-channel-id", *header});
  return run_command(service, "fetch", Json(nullptr), std::move(from), headers);
}

// The data id of a fetch statement, "...fetchParked(callback, id[, index])".
std::string parked_id(const std::string& statement) {
  constexpr std::string_view kCall = "window.__BRIDGE_INTERNALS__.fetchParked(";
  // A direct runCallback statement gives an empty id, so callers can tell that nothing was parked.
  if (!statement.starts_with(kCall)) return {};
  auto first = statement.find(", ");
  // Stopping at either character serves both forms: `fetchParked(9, 12, 3)` ends the id at the
  // comma and `fetchParked(4, 12)` at the parenthesis, giving "12" each time.
  auto end = statement.find_first_of(",)", first + 2);
  return statement.substr(first + 2, end - first - 2);
}

TEST(ChannelValue, NamesACallbackIdInTheUnsigned32BitRange) {
  struct Case {
    Json value;
    std::optional<std::uint32_t> id;
  };
  // 4294967295 is the largest 32-bit value, and the next number must be refused instead of
  // wrapping to 0. One plus sign and leading zeros are accepted; a second sign, a space, trailing
  // text, a prefix in other case or a bare number is not.
  const Case cases[] = {
      {"__CHANNEL__:7", 7},
      {"__CHANNEL__:+7", 7},
      {"__CHANNEL__:007", 7},
      {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:4294967296", std::nullopt},
      {"__CHANNEL__:", std::nullopt},
      {"__CHANNEL__:+", std::nullopt},
      {"__CHANNEL__:-1", std::nullopt},
      {"__CHANNEL__:++7", std::nullopt},
      {"__CHANNEL__: 7", std::nullopt},
      {"__CHANNEL__:7a", std::nullopt},
      {"__channel__:7", std::nullopt},
      {"7", std::nullopt},
      {7, std::nullopt},
  };
  for (const auto& c : cases) {
    auto id = parse_channel_value(c.value);
    EXPECT_EQ(id.has_value(), c.id.has_value()) << c.value;
    // Both must hold a value before either is dereferenced; a mismatch has already been reported
    // by the check above.
    if (id && c.id) {
      EXPECT_EQ(*id, *c.id) << c.value;
    }
  }
}

// A string is quoted without its JSON quotes, while other values appear as compact JSON.
// channel_argument puts the argument and command names in front of the same text.
TEST(ChannelValue, RefusalShowsTheArgumentAsReceived) {
  EXPECT_EQ(parse_channel_value("__CHANNEL__:4294967296"),
            fail("invalid channel value `__CHANNEL__:4294967296`, expected a string in the "
                 "`__CHANNEL__:ID` format"));
  EXPECT_EQ(parse_channel_value(Json{{"id", 7}}),
            fail("invalid channel value `{\"id\":7}`, expected a string in the `__CHANNEL__:ID` format"));

  const Body body = Json{{"onEvent", 12}};
  Args args("spawn", body);
  EXPECT_EQ(channel_argument(args, "onEvent", fake_webview("main")),
            fail("invalid args `onEvent` for command `spawn`: invalid channel value `12`, expected a "
                 "string in the `__CHANNEL__:ID` format"));
  EXPECT_EQ(channel_argument(args, "missing", fake_webview("main")),
            fail("invalid args `missing` for command `spawn`: command spawn missing required key missing"));
}

// Members are built in declaration order, so `pending` has to stand before the service that is
// constructed from it.
struct ChannelFixture : ::testing::Test {
  PendingPayloads pending;
  ChannelService service{pending};
  std::shared_ptr<FakeWebview> view = fake_webview("main");
};

TEST_F(ChannelFixture, SmallMessagesGoIntoTheStatementAndLargeOnesAreParkedAndFetched) {
  struct Case {
    ChannelPayload payload;
    bool direct;
  };
  // The sizes sit on both sides of each limit: text is parked from 8192 bytes, quotes included,
  // and raw bytes from 1024.
  const Case cases[] = {
      {json_text_of_size(8191), true},
      {json_text_of_size(8192), false},
      {Bytes(1023, 7), true},
      {Bytes(1024, 7), false},
  };
  // One channel sends all the cases, so the index must run on across direct and parked messages
  // alike.
  auto channel = std::make_shared<Channel>(view, 9, pending);
  std::uint32_t index = 0;
  std::set<std::string> data_ids;
  for (const auto& c : cases) {
    // Emptying the record makes last() the statement of this send and not of an earlier one.
    view->clear();
    const auto* text = std::get_if<std::string>(&c.payload);
    auto sent = text ? channel->send_json_text(*text) : channel->send_bytes(std::get<Bytes>(c.payload));
    ASSERT_TRUE(sent.has_value());
    const std::string statement = view->last();
    const std::string at = "index " + std::to_string(index);
    if (c.direct) {
      const std::string prefix = "window.__BRIDGE_INTERNALS__.runCallback(9, { message: ";
      // For bytes only the start of the array is compared; the exact full form is checked with
      // short arrays in the next test.
      const std::string message = text ? *text : std::string("new Uint8Array([7,");
      EXPECT_TRUE(statement.starts_with(prefix + message)) << at;
      EXPECT_TRUE(statement.ends_with(", index: " + std::to_string(index) + " })")) << at;
    } else {
      const std::string data_id = parked_id(statement);
      EXPECT_EQ(statement, "window.__BRIDGE_INTERNALS__.fetchParked(9, " + data_id + ", " +
                               std::to_string(index) + ")") << at;
      // The insertion fails on a repeated id, so two parked payloads sharing one would be caught
      // here.
      EXPECT_TRUE(data_ids.insert(data_id).second) << at;
      auto answer = fetch(service, data_id);
      if (text) {
        ASSERT_EQ(answer.kind, Response::Kind::Json) << at;
        EXPECT_EQ(answer.json_text, *text) << at;
      } else {
        ASSERT_EQ(answer.kind, Response::Kind::Bytes) << at;
        EXPECT_EQ(answer.bytes, std::get<Bytes>(c.payload)) << at;
      }
    }
    ++index;
  }
}

TEST_F(ChannelFixture, SmallBytesArriveAsAnArrayBuffer) {
  Channel channel(view, 3, pending);
  ASSERT_TRUE(channel.send_bytes(Bytes{0, 1, 255}).has_value());
  // An empty payload is still a message: it yields an empty array and uses up index 1.
  ASSERT_TRUE(channel.send_bytes(Bytes{}).has_value());
  ASSERT_TRUE(channel.send(Json{{"a", 1}}).has_value());
  const std::vector<std::string> expected = {
      "window.__BRIDGE_INTERNALS__.runCallback(3, { message: new Uint8Array([0,1,255]).buffer, index: 0 })",
      "window.__BRIDGE_INTERNALS__.runCallback(3, { message: new Uint8Array([]).buffer, index: 1 })",
      "window.__BRIDGE_INTERNALS__.runCallback(3, { message: {\"a\":1}, index: 2 })",
  };
  // The channel is still alive here, so no end statement follows the three messages.
  EXPECT_EQ(view->scripts(), expected);
}

TEST_F(ChannelFixture, FetchRefusesBadIdsAndHandsEachPayloadOutOnce) {
  struct Case {
    std::optional<std::string> header;
    const char* error;
  };
  // A malformed or out-of-range id gets the same answer as an absent header. Only "12", which
  // parses but matches nothing parked, reaches the lookup.
  const Case cases[] = {
      {std::nullopt, "missing channel id header"},
      {"", "missing channel id header"},
      {"12a", "missing channel id header"},
      {"-1", "missing channel id header"},
      {"4294967296", "missing channel id header"},
      {"12", "data not found"},
  };
  for (const auto& c : cases) {
    auto answer = fetch(service, c.header);
    ASSERT_EQ(answer.kind, Response::Kind::Error);
    EXPECT_EQ(answer.error, Json(c.error)) << c.header.value_or("(absent)");
  }

  const std::uint32_t id = pending.park(std::string("[1,2]"));
  // The header accepts a leading plus, as channel values do. This fetch takes the payload out, so
  // the next one with the same number finds nothing.
  auto first = fetch(service, "+" + std::to_string(id));
  ASSERT_EQ(first.kind, Response::Kind::Json);
  EXPECT_EQ(first.json_text, "[1,2]");
  auto second = fetch(service, std::to_string(id));
  ASSERT_EQ(second.kind, Response::Kind::Error);
  EXPECT_EQ(second.error, Json("data not found"));
}

TEST_F(ChannelFixture, TheLastHolderReleasingTheChannelSendsTheEndOnceWithTheMessageCount) {
  auto channel = channel_from_argument("__CHANNEL__:5", view, pending);
  ASSERT_TRUE(channel.has_value());
  auto other_holder = *channel;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE((*channel)->send(i).has_value());
  // This empties the pointer inside the result, leaving `other_holder` as the sole owner, so no
  // end may be sent yet.
  channel->reset();
  EXPECT_EQ(view->scripts().size(), 3u);
  other_holder.reset();
  const auto scripts = view->scripts();
  ASSERT_EQ(scripts.size(), 4u);
  // The messages used indices 0, 1 and 2, so the end carries 3, which is also how many were sent.
  EXPECT_EQ(scripts.back(), "window.__BRIDGE_INTERNALS__.runCallback(5, { end: true, index: 3 })");
}

TEST_F(ChannelFixture, MessagesSentFromSeveralThreadsGetDistinctIndices) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  {
    // The inner scope releases the channel after the threads are joined, so the end statement is
    // recorded before the counting below.
    auto channel = std::make_shared<Channel>(view, 1, pending);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) (void)channel->send(i);
      });
    }
    for (auto& t : threads) t.join();
  }
  std::set<int> indices;
  for (const auto& s : view->scripts()) {
    auto at = s.rfind("index: ");
    ASSERT_NE(at, std::string::npos);
    // Skipping the seven characters of "index: " leaves text such as "12 })", and stoi stops at
    // the space.
    indices.insert(std::stoi(s.substr(at + 7)));
  }
  // The set drops duplicates: 4 times 50 messages use 0 to 199 and the end uses 200, so 201
  // distinct values prove that none was shared.
  EXPECT_EQ(indices.size(), static_cast<std::size_t>(kThreads * kEach + 1));
  EXPECT_EQ(*indices.rbegin(), kThreads * kEach);
  EXPECT_NE(view->last().find("end: true, index: 200"), std::string::npos);
}

// Unlike a channel message, the payload is itself the callback's argument, with no message wrapper
// and no index, even when parked.
TEST_F(ChannelFixture, ACallbackChannelDeliversTheAnswerItself) {
  ASSERT_TRUE(send_to_callback(*view, 4, std::string(R"({"a":1})"), pending).has_value());
  ASSERT_TRUE(send_to_callback(*view, 4, Bytes{1, 2}, pending).has_value());
  ASSERT_TRUE(send_to_callback(*view, 4, json_text_of_size(8192), pending).has_value());
  const auto scripts = view->scripts();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], R"(window.__BRIDGE_INTERNALS__.runCallback(4, {"a":1}))");
  EXPECT_EQ(scripts[1], "window.__BRIDGE_INTERNALS__.runCallback(4, new Uint8Array([1,2]).buffer)");
  const std::string data_id = parked_id(scripts[2]);
  EXPECT_EQ(scripts[2], "window.__BRIDGE_INTERNALS__.fetchParked(4, " + data_id + ")");
  EXPECT_EQ(fetch(service, data_id).json_text, json_text_of_size(8192));
}

TEST_F(ChannelFixture, ParkedDataIsForItsDocumentAloneAndReleasedWhenThatDocumentIsGone) {
  view->document_ref = platform::DocumentRef{"aaaa", "bridge://localhost"};
  ASSERT_TRUE(send_to_callback(*view, 4, json_text_of_size(8192), pending).has_value());
  const std::string data_id = parked_id(view->last());
  ASSERT_FALSE(data_id.empty()) << view->last();

  // Another document, of the same origin or of another, and a call that names
  // no document, cannot take it; it stays for its own.
  for (const platform::DocumentRef& other : {platform::DocumentRef{"bbbb", "bridge://localhost"},
                                             platform::DocumentRef{"aaaa", "https://app.example"}}) {
    // The label is the same as the owner's, so only the token or the origin can cause the refusal.
    auto thief = fake_webview("main");
    thief->document_ref = other;
    auto answer = fetch(service, data_id, thief);
    ASSERT_EQ(answer.kind, Response::Kind::Error) << other.token << " " << other.origin;
    EXPECT_EQ(answer.error, Json("data not found"));
  }
  // This caller names no document. The refused attempts must leave the payload in place, since the
  // owner's fetch below still gets it.
  EXPECT_EQ(fetch(service, data_id).kind, Response::Kind::Error);
  EXPECT_EQ(fetch(service, data_id, view).json_text, json_text_of_size(8192));

  // A document that is gone before its statement ran leaves nothing parked.
  view->dropping = true;
  // The send succeeds even so: the fake accepts the statement and then reports through done(false)
  // that it was dropped, which must release the parked data.
  ASSERT_TRUE(send_to_callback(*view, 4, json_text_of_size(8192), pending).has_value());
  auto channel = std::make_shared<Channel>(view, 9, pending);
  ASSERT_TRUE(channel->send_bytes(Bytes(4096, 1)).has_value());
  EXPECT_EQ(pending.size(), 0u);
}

TEST_F(ChannelFixture, ASendIntoAWebviewThatIsGoneFailsAndParksNothing) {
  view->gone = true;
  Channel channel(view, 2, pending);
  // Both payloads are over their limits, so each would be parked if the statement could be queued.
  EXPECT_EQ(channel.send_json_text(json_text_of_size(8192)),
            fail("failed to evaluate script: web view `main` is gone"));
  EXPECT_EQ(send_to_callback(*view, 2, Bytes(2000, 1), pending),
            fail("failed to evaluate script: web view `main` is gone"));
  // No statement was recorded to read an id from, so low ids are tried directly.
  EXPECT_EQ(fetch(service, "0").error, Json("data not found"));
  EXPECT_EQ(fetch(service, "1").error, Json("data not found"));
}

}  // namespace
}  // namespace bw::bridge
