/*
 * Checks both directions of the posted-message path: page text decoded into a request or a
 * refusal, and an answer turned into a script for the page. Since the result is JavaScript source,
 * helpers peel it back in layers, first the callback call and then the JSON.parse quoting, until
 * the remaining text can be compared with the input. The cases sit where the outcome changes: at a
 * size limit, between delivery forms, or between an answer by script and one through the channel.
 * Unless a test asks for another form, statements use runCallback with two arguments.
 */
#include <gtest/gtest.h>

#include "bridge/page_scripts.hpp"
#include "bridge/protocol.hpp"
#include "fakes.hpp"

namespace bw::bridge {
namespace {

constexpr std::string_view kPage = "bridge://localhost/index.html";

std::string message(Json fields) { return fields.dump(); }

// A complete message. The tests remove or replace one field of it at a time, so an error can be
// traced to that field alone.
Json valid_fields() {
  return {{"cmd", "plugin:store|get"},
          {"callback", 1},
          {"error", 2},
          {"payload", {{"key", "a"}}},
          {"options", {{"headers", {{"X-A", "b"}}}, {"customProtocolIpcBlocked", true}}},
          {"__BRIDGE_INVOKE_KEY__", "the-key"}};
}

TEST(MessageDecoding, ReadsEveryFieldAndThePostingDocumentsUrl) {
  auto d = decode_message(message(valid_fields()), kPage);
  // The streamed text is evaluated only when the assertion fails, and then `d` holds the refusal;
  // evaluated on success, this std::get would throw.
  ASSERT_TRUE(std::holds_alternative<MessageRequest>(d)) << std::get<MessageRefused>(d).console;
  const MessageRequest& m = std::get<MessageRequest>(d);
  EXPECT_EQ(m.request.command, "plugin:store|get");
  EXPECT_EQ(m.request.callback, 1u);
  EXPECT_EQ(m.request.error, 2u);
  EXPECT_EQ(m.request.url.href(), kPage);
  EXPECT_EQ(std::get<Json>(m.request.body), Json({{"key", "a"}}));
  EXPECT_EQ(m.request.headers, (Headers{{"X-A", "b"}}));
  EXPECT_EQ(m.request.invoke_key, "the-key");
  EXPECT_TRUE(m.blocked);
}

TEST(MessageDecoding, TreatsMissingOptionsAsNoHeadersAndNotBlocked) {
  Json fields = valid_fields();
  fields.erase("options");
  auto d = decode_message(message(fields), kPage);
  ASSERT_TRUE(std::holds_alternative<MessageRequest>(d));
  EXPECT_TRUE(std::get<MessageRequest>(d).request.headers.empty());
  EXPECT_FALSE(std::get<MessageRequest>(d).blocked);
}

TEST(MessageDecoding, AnswersAnUndecodableMessageWithAConsoleErrorAndRejectsTheCallItsIdsName) {
  struct Case {
    std::string message;
    std::string reader_message;  // empty: any
  };
  auto without = [](std::string_view key) {
    Json f = valid_fields();
    f.erase(std::string(key));
    return message(f);
  };
  auto with = [](std::string_view key, Json value) {
    Json f = valid_fields();
    f[std::string(key)] = std::move(value);
    return message(f);
  };
  // Ids must fit in 32 unsigned bits, 0 to 4294967295: -1 lies one below that range and 4294967296
  // one above. A number given as a string is refused too, and so is a header value that is not a
  // string.
  const Case cases[] = {
      {"not json", ""},
      {"[1]", ""},
      {without("__BRIDGE_INVOKE_KEY__"), "missing field `__BRIDGE_INVOKE_KEY__`"},
      {without("cmd"), "missing field `cmd`"},
      {without("payload"), "missing field `payload`"},
      {with("callback", -1), "invalid value: integer `-1`, expected u32"},
      {with("error", 4294967296LL), "invalid value: integer `4294967296`, expected u32"},
      {with("callback", "1"), "invalid type: string \"1\", expected u32"},
      {with("cmd", 5), "invalid type: integer `5`, expected a string"},
      {with("options", {{"headers", {{"X", 1}}}}), "invalid type: integer `1`, expected a string"},
      {std::string(200, '[') + std::string(200, ']'), ""},
  };
  for (const Case& c : cases) {
    // Without ids beside the text, nothing but the console hears of it.
    auto d = decode_message(c.message, kPage);
    ASSERT_TRUE(std::holds_alternative<MessageRefused>(d)) << c.message;
    const MessageRefused& refused = std::get<MessageRefused>(d);
    EXPECT_FALSE(refused.rejection);
    if (c.reader_message.empty()) {
      EXPECT_TRUE(refused.console.starts_with("console.error(\"JSON error: ")) << refused.console;
    } else {
      // The message is placed in the script as a string literal, so the quotes in `string "1"`
      // have to be escaped; otherwise they would end the literal early.
      EXPECT_EQ(refused.console, "console.error(" + js_string_literal("JSON error: " + c.reader_message) + ")");
    }
    // With them, the call is rejected with the reader's message, as a scheme
    // request would be answered.
    auto with_ids = decode_message(c.message, kPage, PostedIds{5, 6});
    ASSERT_TRUE(std::holds_alternative<MessageRefused>(with_ids)) << c.message;
    const MessageRefused& answered = std::get<MessageRefused>(with_ids);
    EXPECT_EQ(answered.console, refused.console);
    // Recovers the bare message from the console statement: "console.error(" is 14 characters and
    // the closing parenthesis 1, and what lies between is a valid JSON string. Its first 12
    // characters are "JSON error: ", which the rejection leaves out.
    std::string reader = Json::parse(refused.console.substr(14, refused.console.size() - 15))
                             .get<std::string>().substr(12);
    // The rejection goes to 6, the error id of the pair, not to the success id 5.
    EXPECT_EQ(answered.rejection, delivery_statement(6, js_string_literal(reader))) << c.message;
  }
}

TEST(MessageDecoding, AnswersADecodableMessageThroughItsOwnIds) {
  // The ids in the text, 1 and 2, win over the 5 and 6 beside it. The outer pair is a fallback for
  // text that cannot be decoded.
  auto d = decode_message(message(valid_fields()), kPage, PostedIds{5, 6});
  ASSERT_TRUE(std::holds_alternative<MessageRequest>(d));
  EXPECT_EQ(std::get<MessageRequest>(d).request.callback, 1u);
  EXPECT_EQ(std::get<MessageRequest>(d).request.error, 2u);
}

// Undoes json_parse_call: the text the page's JSON parser will receive.
std::string unwrap_json_parse(std::string_view argument) {
  EXPECT_TRUE(argument.starts_with("JSON.parse('") && argument.ends_with("')")) << argument.substr(0, 40);
  // "JSON.parse('" takes 12 characters and "')" takes 2, together 14.
  argument = argument.substr(12, argument.size() - 14);
  std::string out;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    // Only a backslash or a single quote may follow a backslash, and a bare single quote would end
    // the JavaScript literal early. So `it\'s` is read back as `it's`, and two backslashes as one.
    if (argument[i] == '\\') {
      ++i;
      EXPECT_TRUE(i < argument.size() && (argument[i] == '\\' || argument[i] == '\''));
    } else {
      EXPECT_NE(argument[i], '\'') << "unescaped quote at " << i;
    }
    out.push_back(argument[i]);
  }
  return out;
}

// Cuts the value out of a two-argument statement: for id 1,
// `window.__BRIDGE_INTERNALS__.runCallback(1, {"a":1})` leaves `{"a":1}`.
std::string argument_of(std::string_view statement, std::uint32_t id) {
  std::string prefix = "window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(id) + ", ";
  EXPECT_TRUE(statement.starts_with(prefix) && statement.ends_with(")")) << statement.substr(0, 60);
  return std::string(statement.substr(prefix.size(), statement.size() - prefix.size() - 1));
}

// JSON text of an object exactly `size` bytes long, full of quotes and backslashes.
std::string object_text(std::size_t size) {
  std::string head = R"({"s":"it's \\ \"q\" )";
  std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(DeliveryStatement, HandsLongObjectsAndArraysToJsonParseWithEscapes) {
  // 10241 is one byte more than the longest object still written plainly in the next test, so the
  // two tests together pin the switch to that size.
  for (std::size_t size : {std::size_t{10241}, std::size_t{20000}}) {
    std::string text = object_text(size);
    // Makes sure the sample is valid JSON and really decodes to both kinds of quote and a
    // backslash, the characters the wrapping has to carry through.
    ASSERT_EQ(Json::parse(text)["s"].get<std::string>().substr(0, 11), "it's \\ \"q\" ");
    std::string argument = argument_of(delivery_statement(9, text), 9);
    EXPECT_EQ(unwrap_json_parse(argument), text) << size;
  }
  std::string array = "[" + std::string(20000, '1') + "]";
  EXPECT_EQ(unwrap_json_parse(argument_of(delivery_statement(9, array), 9)), array);
}

TEST(DeliveryStatement, WritesShortValuesAndLongStringsAsPlainLiterals) {
  EXPECT_EQ(delivery_statement(4294967295u, R"({"a":1})"),
            R"(window.__BRIDGE_INTERNALS__.runCallback(4294967295, {"a":1}))");
  std::string exact = object_text(10240);
  EXPECT_EQ(argument_of(delivery_statement(1, exact), 1), exact);
  // At 20002 bytes this is far above the limit for objects, yet it comes out unchanged: the kind
  // of value decides as well as its length.
  std::string long_string = "\"" + std::string(20000, '\'') + "\"";
  EXPECT_EQ(argument_of(delivery_statement(1, long_string), 1), long_string);
}

TEST(DeliveryStatement, FallsBackToPlainTextWhenTheWrappedFormWouldBeTooLong) {
  std::string text = object_text(100);
  // The first limit, 10, is well under the 100 bytes of text, so the length alone would call for
  // wrapping. `wrapped_below` is exclusive: when it equals the wrapped size the text stays plain,
  // and one more lets the wrapped form through.
  DeliveryLimits limits{10, 0};
  limits.wrapped_below = json_parse_call(text).size();
  EXPECT_EQ(argument_of(delivery_statement(1, text, limits), 1), text);
  limits.wrapped_below += 1;
  EXPECT_EQ(argument_of(delivery_statement(1, text, limits), 1), json_parse_call(text));
}

// On Linux every JSON answer is one array argument, [id, value], never wrapped:
// the engine reads it with its JSON reader as it stands.
TEST(DeliveryStatement, OneJsonArgumentFormHoldsTheIdAndTheTextAsTheyAre) {
  constexpr auto kOne = DeliveryForm::OneJsonArgument;
  EXPECT_EQ(delivery_statement(4294967295u, R"({"a":1})", {}, kOne),
            R"(window.__BRIDGE_INTERNALS__.deliver([4294967295,{"a":1}]))");
  // Each step adds two bytes, so the loop ends at 20000 with 10000 ones and the bracket makes
  // 20001. This array is parsed below, so it has to consist of ordinary numbers.
  std::string array = "[1";
  while (array.size() < 20000) array += ",1";
  array += "]";
  for (const std::string& text : {object_text(20000), array,
                                  std::string(R"("it's \\ \"q\"")"), std::string("null")}) {
    std::string statement = delivery_statement(9, text, {}, kOne);
    // The opening part is 36 characters and the closing parenthesis 1, hence 37. What is left must
    // parse as JSON just as it stands, with no unescaping first.
    Json answer = Json::parse(std::string_view(statement).substr(std::string_view(
        "window.__BRIDGE_INTERNALS__.deliver(").size(), statement.size() - 37));
    EXPECT_EQ(answer, Json::array({9, Json::parse(text)})) << text.substr(0, 20);
  }
  EXPECT_EQ(TransportForms::linux().delivery, kOne);
  EXPECT_EQ(TransportForms::windows().delivery, DeliveryForm::TwoArguments);

  // Rejections and answers take the form too.
  auto refused = decode_message("[", kPage, PostedIds{5, 6}, kOne);
  ASSERT_TRUE(std::holds_alternative<MessageRefused>(refused));
  EXPECT_TRUE(std::get<MessageRefused>(refused).rejection->starts_with("window.__BRIDGE_INTERNALS__.deliver([6,\""));
  // No channel function is given, because small answers and errors go out by script even when the
  // page is not blocked.
  auto answer = message_reply(Response::ok(Json{{"a", 1}}), MessageReplyTarget{1, 2, "c", false}, {}, kOne);
  EXPECT_EQ(answer, R"(window.__BRIDGE_INTERNALS__.deliver([1,{"a":1}]))");
  auto error = message_reply(Response::fail(Json("no")), MessageReplyTarget{1, 2, "c", false}, {}, kOne);
  EXPECT_EQ(error, R"(window.__BRIDGE_INTERNALS__.deliver([2,"no"]))");
}

TEST(MessageReply, DeliversEachResponseByScriptOrThroughTheChannel) {
  struct Case {
    std::string name;
    Response response;
    std::string command;
    bool blocked;
    std::optional<std::string> statement;  // nullopt: sent through the channel
  };
  const std::string fetch(kChannelFetchCommand);
  // The string alone is as long as the limit; its quotes and brackets add 4 bytes, which puts the
  // JSON text above it.
  const Json large = Json::array({std::string(kMessageAnswerByScriptLimit, 'x')});
  // A script is used for errors, for small JSON values, for blocked pages and for answers to the
  // fetch command. What remains, raw bytes and large JSON for an open page, goes through the
  // channel. Bytes in a script become an array of numbers, so 0, 7, 255 is written [0,7,255] and
  // no bytes give [].
  const Case cases[] = {
      {"error", Response::fail(Json("no")), "plugin:x|y", false,
       R"(window.__BRIDGE_INTERNALS__.runCallback(2, "no"))"},
      {"blocked object", Response::ok(Json({{"a", 1}})), "plugin:x|y", true,
       R"(window.__BRIDGE_INTERNALS__.runCallback(1, {"a":1}))"},
      {"open object", Response::ok(Json({{"a", 1}})), "plugin:x|y", false,
       R"(window.__BRIDGE_INTERNALS__.runCallback(1, {"a":1}))"},
      {"open large array", Response::ok(large), "plugin:x|y", false, std::nullopt},
      {"open string", Response::ok(Json("s")), "plugin:x|y", false,
       R"(window.__BRIDGE_INTERNALS__.runCallback(1, "s"))"},
      {"open null", Response::ok(Json(nullptr)), "plugin:x|y", false,
       R"(window.__BRIDGE_INTERNALS__.runCallback(1, null))"},
      {"fetch object", Response::ok(Json({{"a", 1}})), fetch, false,
       R"(window.__BRIDGE_INTERNALS__.runCallback(1, {"a":1}))"},
      {"blocked bytes", Response::ok_bytes(Bytes{0, 7, 255}), "plugin:x|y", true,
       R"(window.__BRIDGE_INTERNALS__.runCallback(1, [0,7,255]))"},
      {"fetch bytes", Response::ok_bytes(Bytes{}), fetch, false,
       R"(window.__BRIDGE_INTERNALS__.runCallback(1, []))"},
      {"open bytes", Response::ok_bytes(Bytes{1}), "plugin:x|y", false, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> channel_ids;
    auto script = message_reply(c.response, MessageReplyTarget{1, 2, c.command, c.blocked},
                                [&](std::uint32_t id, Response) { channel_ids.push_back(id); });
    EXPECT_EQ(script, c.statement) << c.name;
    // Exactly one route is taken: either a statement is returned and the channel stays unused, or
    // the channel is called once with the success id 1.
    EXPECT_EQ(channel_ids, c.statement ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{1})
        << c.name;
  }
}

TEST(MessageReply, ReportsAnUnwritableErrorValueToTheErrorCallback) {
  // The byte 0xFF is not valid UTF-8, so this error value cannot be written as JSON. The page
  // still hears of it: error id 2 gets a message about the failed writing instead.
  auto script = message_reply(Response::fail(Json("\xFF")), MessageReplyTarget{1, 2, "c", true}, {});
  ASSERT_TRUE(script);
  EXPECT_TRUE(script->starts_with(R"(window.__BRIDGE_INTERNALS__.runCallback(2, "JSON error: )"))
      << *script;
}

TEST(MessageReply, WrapsLargeByteArraysLikeAnyOtherArray) {
  // Written out, 5000 times "200" with 4999 commas and two brackets is 20001 bytes, above the
  // 10240 that still go plainly, so the bytes count by their text length and not by their number.
  auto script = message_reply(Response::ok_bytes(Bytes(5000, 200)), MessageReplyTarget{1, 2, "c", true}, {});
  ASSERT_TRUE(script);
  std::string argument = argument_of(*script, 1);
  EXPECT_EQ(Json::parse(unwrap_json_parse(argument)), Json(std::vector<int>(5000, 200)));
}

}  // namespace
}  // namespace bw::bridge
