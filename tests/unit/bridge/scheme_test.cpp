/*
 * Checks both directions of the bridge's custom scheme: decode_scheme_request turns an HTTP-like
 * request into an InvokeRequest or a finished reply, and scheme_reply turns a command's Response
 * into a reply. Most decoding tests start from valid_request(), change one part and pass the
 * request on by move, so each needs a new one. as_request() reads the result when decoding should
 * succeed and failure_text() when it should fail. The latter also checks what refusals have in
 * common: status 500, plain text and the headers that let a page read them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "bridge/protocol.hpp"
#include "fakes.hpp"

namespace bw::bridge {
namespace {

using testing::bytes_of;
using testing::text_of;

// Sets a header (replacing one of the same name) or, with nullopt, removes it.
void set_header(platform::SchemeRequest& r, std::string_view name, std::optional<std::string> value) {
  // Names are compared with case here, so a caller must spell them as valid_request() does;
  // otherwise the old header stays and a second one is added.
  std::erase_if(r.headers, [&](const Header& h) { return h.name == name; });
  if (value) r.headers.push_back({std::string(name), *value});
}

// The path holds plugin:store|get with the colon and the bar percent-encoded. The two callback ids
// differ, so a decoder that swapped them would be noticed.
platform::SchemeRequest valid_request() {
  platform::SchemeRequest r;
  r.method = "POST";
  r.path = "/plugin%3Astore%7Cget";
  r.uri = "ipc://localhost" + r.path;
  r.headers = {{"Content-Type", "application/json"},
               {"Bridge-Invoke-Key", "the-key"},
               {"Origin", "bridge://localhost"},
               {"Bridge-Callback", "11"},
               {"Bridge-Error", "12"},
               {"X-Extra", "kept"}};
  r.body = bytes_of(R"({"key":"a"})");
  return r;
}

const std::string* header(const platform::SchemeResponse& r, std::string_view name) {
  return find_header(r.headers, name);
}

// Without the first header a page of another origin cannot read the reply at all; without the
// second its script cannot see Bridge-Response. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void expect_cors(const platform::SchemeResponse& r) {
  ASSERT_NE(header(r, "Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*header(r, "Access-Control-Allow-Origin"), "*");
  ASSERT_NE(header(r, "Access-Control-Expose-Headers"), nullptr);
  EXPECT_EQ(*header(r, "Access-Control-Expose-Headers"), "Bridge-Response");
}

// The result points into d, so callers keep d in a variable for as long as they use it. If d holds
// a reply, the check reports its text and std::get then throws, which ends the test.
const InvokeRequest& as_request(const SchemeDecoded& d) {
  EXPECT_TRUE(std::holds_alternative<InvokeRequest>(d))
      << "reply: " << text_of(std::get<platform::SchemeResponse>(d).body);
  return std::get<InvokeRequest>(d);
}

// The 500 text a request decodes to, or "" when it decodes.
std::string failure_text(platform::SchemeRequest r) {
  // A refusal carries no Bridge-Response header, which sets it apart from a command's own error:
  // that one arrives with status 200 and the header set to error.
  auto d = decode_scheme_request(std::move(r));
  auto* reply = std::get_if<platform::SchemeResponse>(&d);
  if (!reply) return "";
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->content_type, "text/plain");
  EXPECT_EQ(header(*reply, "Bridge-Response"), nullptr);
  expect_cors(*reply);
  return text_of(reply->body);
}

TEST(SchemeDecoding, DecodesAValidRequestIntoAnInvokeRequest) {
  auto d = decode_scheme_request(valid_request());
  const InvokeRequest& req = as_request(d);
  EXPECT_EQ(req.command, "plugin:store|get");
  EXPECT_EQ(req.callback, 11u);
  EXPECT_EQ(req.error, 12u);
  // No slash is added at the end, because a URL whose scheme is not one of the web's special ones
  // may have an empty path.
  EXPECT_EQ(req.url.href(), "bridge://localhost");
  EXPECT_EQ(req.invoke_key, "the-key");
  EXPECT_EQ(std::get<Json>(req.body), Json({{"key", "a"}}));
  // The lookup uses lower case although the request wrote X-Extra, so headers that the decoder
  // does not need are passed on and can be found in either spelling.
  ASSERT_NE(find_header(req.headers, "x-extra"), nullptr);
  EXPECT_EQ(*find_header(req.headers, "x-extra"), "kept");
}

// Each stage breaks its own field; building a request broken at every stage from
// the last down to one shows that this stage's text wins over all later ones.
TEST(SchemeDecoding, RefusesEachBrokenFieldWithItsTextInCheckOrder) {
  struct Stage {
    std::function<void(platform::SchemeRequest&)> breaks;
    std::string text;
  };
  // Taken from the JSON reader itself, so the test holds the decoder to passing that message on
  // unchanged, whatever its wording.
  const std::string json_reader_message = parse_json_limited("{").error().message;
  // The position in this list is the expected order of checks. Content-Type appears twice: its
  // form is checked first of all, but whether the type is supported only after every header has
  // been read.
  const std::vector<Stage> stages = {
      {[](auto& r) { set_header(r, "Content-Type", "application"); }, "unknown content type"},
      {[](auto& r) { set_header(r, "Bridge-Invoke-Key", std::nullopt); },
       "missing Bridge-Invoke-Key header"},
      {[](auto& r) { set_header(r, "Bridge-Invoke-Key", "k\x01"); },
       "Bridge invoke key header value must be a string"},
      {[](auto& r) { set_header(r, "Origin", std::nullopt); }, "missing Origin header"},
      {[](auto& r) { set_header(r, "Origin", "bridge://localh\xC3\xB6st"); },
       "Origin header value must be a string"},
      {[](auto& r) { set_header(r, "Origin", "null"); }, "Origin header is not a valid URL"},
      {[](auto& r) { set_header(r, "Bridge-Callback", std::nullopt); }, "missing Bridge-Callback header"},
      {[](auto& r) { set_header(r, "Bridge-Callback", "1\x7F"); },
       "Bridge callback header value must be a string"},
      {[](auto& r) { set_header(r, "Bridge-Callback", "12a"); },
       "Bridge callback header value must be a numeric string"},
      {[](auto& r) { set_header(r, "Bridge-Error", std::nullopt); }, "missing Bridge-Error header"},
      {[](auto& r) { set_header(r, "Bridge-Error", "\x02"); },
       "Bridge error header value must be a string"},
      {[](auto& r) { set_header(r, "Bridge-Error", "-3"); },
       "Bridge error header value must be a numeric string"},
      {[](auto& r) { set_header(r, "Content-Type", "text/html; charset=utf-8"); },
       "content type text/html is not implemented"},
      {[](auto& r) { r.body = bytes_of("{"); }, json_reader_message},
  };
  ASSERT_FALSE(json_reader_message.empty());
  for (std::size_t i = 0; i < stages.size(); ++i) {
    auto r = valid_request();
    // Runs from the last stage down to i, so stage i changes the request last. That matters where
    // stages write the same header: for i = 0 the broken value "application" replaces the
    // text/html set by stage 12. The condition compares before it decrements, so j takes the
    // values 13 to i.
    for (std::size_t j = stages.size(); j-- > i;) stages[j].breaks(r);
    EXPECT_EQ(failure_text(std::move(r)), stages[i].text) << "stage " << i;
  }
}

TEST(SchemeDecoding, ReadsCallbackIdsAsPlainDecimalUnsigned32BitNumbers) {
  struct Case {
    std::string value;
    std::optional<std::uint32_t> id;
  };
  // The largest 32-bit value is accepted and one more is refused; wrapped around, 4294967296 would
  // have become id 0. One leading plus sign and leading zeros are allowed, spaces are not. An
  // empty header counts as present but not numeric.
  const Case cases[] = {
      {"4294967295", 4294967295u}, {"+7", 7u}, {"0", 0u}, {"007", 7u},
      {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt}, {"-1", std::nullopt},
      {"", std::nullopt}, {"12a", std::nullopt}, {"+", std::nullopt}, {"++7", std::nullopt},
      {" 7", std::nullopt}, {"7 ", std::nullopt}, {"1.0", std::nullopt}, {"0x1", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = valid_request();
    set_header(r, "Bridge-Callback", c.value);
    auto d = decode_scheme_request(std::move(r));
    if (c.id) {
      EXPECT_EQ(as_request(d).callback, *c.id) << c.value;
    } else {
      // Stops here if the id was accepted, since std::get below would otherwise throw instead of
      // naming the value.
      ASSERT_TRUE(std::holds_alternative<platform::SchemeResponse>(d)) << c.value;
      EXPECT_EQ(text_of(std::get<platform::SchemeResponse>(d).body),
                "Bridge callback header value must be a numeric string")
          << c.value;
    }
  }
}

TEST(SchemeDecoding, ChoosesTheBodyKindByMediaType) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    Body expected;
  };
  // An empty body sent as JSON becomes an empty object rather than a parse error. In the last case
  // the surrounding spaces, the capitals and the charset parameter do not matter, and the value
  // counts as application/json.
  const Case cases[] = {
      // No Content-Type: raw bytes, even when they look like JSON.
      {std::nullopt, R"({"a":1})", Body(bytes_of(R"({"a":1})"))},
      // A value that is not visible ASCII counts as absent.
      {"application/json\xC3\xA9", "[1]", Body(bytes_of("[1]"))},
      {"application/octet-stream", "\x01\x02", Body(bytes_of("\x01\x02"))},
      {"application/json", "", Body(Json::object())},
      {" Application/JSON ; charset=utf-8", "[1,2]", Body(Json::array({1, 2}))},
  };
  for (const Case& c : cases) {
    auto r = valid_request();
    set_header(r, "Content-Type", c.content_type);
    r.body = bytes_of(c.body);
    auto d = decode_scheme_request(std::move(r));
    EXPECT_EQ(as_request(d).body, c.expected) << c.content_type.value_or("(none)");
  }
}

TEST(SchemeDecoding, RefusesMediaTypesThatAreNotTypeSlashSubtypeTokens) {
  // The empty value belongs here: a Content-Type that is present but empty is refused, while an
  // absent one means raw bytes. The others lack a half, have a second slash, or contain a space or
  // a quote, which a token may not.
  for (std::string value : {"", "json", "application/", "/json", "application/json/x",
                            "appli cation/json", "application/js\"on"}) {
    auto r = valid_request();
    set_header(r, "Content-Type", value);
    EXPECT_EQ(failure_text(std::move(r)), "unknown content type") << value;
  }
}

TEST(SchemeDecoding, MissingKeyAndOriginReportTheKeyFirst) {
  auto r = valid_request();
  set_header(r, "Bridge-Invoke-Key", std::nullopt);
  set_header(r, "Origin", std::nullopt);
  EXPECT_EQ(failure_text(std::move(r)), "missing Bridge-Invoke-Key header");
}

TEST(SchemeDecoding, FindsHeadersWhateverTheirCase) {
  auto r = valid_request();
  for (Header& h : r.headers) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(h.name.begin(), h.name.end(), h.name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  auto d = decode_scheme_request(std::move(r));
  EXPECT_EQ(as_request(d).callback, 11u);
}

TEST(SchemeDecoding, PercentDecodesTheCommandNameAndReplacesBadUtf8) {
  auto r = valid_request();
  // Only path changes and uri keeps the old name, so the expected command shows that the decoder
  // reads path. The bytes C3 A9 form one valid character and stay; FF can never occur in UTF-8 and
  // becomes the replacement character, EF BF BD.
  r.path = "/plugin%3Astore%7Cg%C3%A9t%FF";
  auto d = decode_scheme_request(std::move(r));
  EXPECT_EQ(as_request(d).command, "plugin:store|g\xC3\xA9t\xEF\xBF\xBD");
}

TEST(SchemeDecoding, RefusesJsonNestedTooDeeplyToWriteBackSafely) {
  auto deep = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto r = valid_request();
  // Exactly kMaxJsonDepth levels are still accepted, so the limit itself is an allowed depth.
  r.body = bytes_of(deep(kMaxJsonDepth));
  EXPECT_TRUE(std::holds_alternative<InvokeRequest>(decode_scheme_request(std::move(r))));

  r = valid_request();
  // Far beyond the limit, so the reader has to give up with an error while it descends instead of
  // using up the stack.
  r.body = bytes_of(deep(100000));
  EXPECT_NE(failure_text(std::move(r)).find("recursion limit exceeded"), std::string::npos);

  // Brackets inside strings are text, not nesting.
  r = valid_request();
  // The escaped quote after the brackets checks that the string does not end there; the next,
  // unescaped quote closes it.
  r.body = bytes_of("[\"" + std::string(1000, '[') + "\\\"\"]");
  EXPECT_TRUE(std::holds_alternative<InvokeRequest>(decode_scheme_request(std::move(r))));
}

TEST(SchemeDecoding, AnswersPreflightsAndRefusesOtherMethods) {
  auto r = valid_request();
  r.method = "OPTIONS";
  auto d = decode_scheme_request(std::move(r));
  auto* options = std::get_if<platform::SchemeResponse>(&d);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->status, 200);
  EXPECT_EQ(options->content_type, "");
  EXPECT_TRUE(options->body.empty());
  ASSERT_NE(header(*options, "Access-Control-Allow-Headers"), nullptr);
  // Lets the browser send the real request with its Bridge headers, which a cross-origin page may
  // not add without permission.
  EXPECT_EQ(*header(*options, "Access-Control-Allow-Headers"), "*");
  expect_cors(*options);

  // Assigning to d below replaces the reply that options points at, so the preflight checks have
  // to be finished by now. Lower-case post is refused because methods are compared with case.
  for (std::string method : {"GET", "PUT", "post"}) {
    r = valid_request();
    r.method = method;
    d = decode_scheme_request(std::move(r));
    auto* refused = std::get_if<platform::SchemeResponse>(&d);
    ASSERT_NE(refused, nullptr) << method;
    EXPECT_EQ(refused->status, 405);
    EXPECT_EQ(refused->content_type, "text/plain");
    EXPECT_EQ(text_of(refused->body), "only POST and OPTIONS are allowed");
    expect_cors(*refused);
  }
}

TEST(SchemeDecoding, RefusesRequestsOfAVanishedWebviewBeforeReadingThem) {
  auto r = valid_request();
  // With no headers left, reading the request would end in a missing-header text. Getting the
  // webview text instead proves that this check comes first.
  r.headers.clear();
  auto d = decode_scheme_request(std::move(r), WebviewPresence::Gone);
  auto* reply = std::get_if<platform::SchemeResponse>(&d);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(text_of(reply->body), "failed to acquire webview reference");
  expect_cors(*reply);
}

TEST(SchemeReply, ShapesEachResponseKind) {
  struct Case {
    Response response;
    std::string content_type;
    std::string bridge_response;
    std::string body;
  };
  // Errors of a command also travel with status 200, and only Bridge-Response tells them from
  // results. The bytes case passes a length, since its text starts with a zero byte and would
  // otherwise end there.
  const Case cases[] = {
      {Response::ok(Json({{"a", 1}})), "application/json", "ok", R"({"a":1})"},
      {Response::ok_bytes(Bytes{0, 255, 0}), "application/octet-stream", "ok",
       std::string("\x00\xFF\x00", 3)},
      {Response::fail(Json("Command x not found")), "application/json", "error",
       R"("Command x not found")"},
      // An error value that cannot be written still reaches the page as an error.
      {Response::fail(Json("\xFF")), "application/json", "error", ""},
  };
  for (const Case& c : cases) {
    auto reply = scheme_reply(c.response);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, c.content_type);
    ASSERT_NE(header(reply, "Bridge-Response"), nullptr);
    EXPECT_EQ(*header(reply, "Bridge-Response"), c.bridge_response);
    // An empty expected body marks the case whose value is not valid UTF-8 and cannot be written
    // as JSON. The body then starts with a quote, so the page still receives a JSON string, one
    // that describes the failure.
    if (!c.body.empty()) EXPECT_EQ(text_of(reply.body), c.body);
    else EXPECT_TRUE(text_of(reply.body).starts_with("\"JSON error: ")) << text_of(reply.body);
    expect_cors(reply);
  }
}

}  // namespace
}  // namespace bw::bridge
