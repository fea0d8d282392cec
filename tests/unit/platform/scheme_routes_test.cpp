/*
 * Registers two handlers for one view, removes them, and checks that later requests are still
 * answered: by the fallback given at registration if there is one, otherwise by a plain 500. The
 * address of a local variable serves as the view's key.
 */
#include "platform/scheme_routes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/protocol.hpp"

namespace bw::platform {
namespace {

// Gives the response received during the call, or nullopt if the handler had not answered by then.
std::optional<SchemeResponse> serve(const SchemeRoutes& routes, std::string_view scheme, SchemeRoutes::View view,
                                    std::string method = "POST") {
  std::optional<SchemeResponse> answer;
  SchemeRequest request;
  request.method = std::move(method);
  request.path = "/plugin%3Aapp%7Cversion";
  // The callback refers to a local, so a handler must respond before it returns. The result of
  // find is called unchecked, so it has to be callable even for an unknown scheme.
  routes.find(scheme, view)(std::move(request), [&](SchemeResponse r) { answer = std::move(r); });
  return answer;
}

std::string header(const SchemeResponse& r, std::string_view name) {
  for (const Header& h : r.headers)
    if (h.name == name) return h.value;
  return "(absent)";
}

TEST(SchemeRoutes, ARequestAfterItsWebviewsHandlersAreGoneIsAnsweredAsEveryReply) {
  SchemeRoutes routes;
  int view = 0;
  // Counts calls of the registered handlers; it must stay at 1 after the removal.
  int served = 0;
  routes.add(&view, {{"ipc", [&](SchemeRequest, SchemeRespond respond) { ++served, respond({}); },
                      &bridge::answer_without_webview},
                     {"bridge", [&](SchemeRequest, SchemeRespond respond) { ++served, respond({}); }, nullptr}});
  ASSERT_TRUE(serve(routes, "ipc", &view));
  EXPECT_EQ(served, 1);

  routes.remove(&view);
  auto gone = serve(routes, "ipc", &view);
  ASSERT_TRUE(gone);
  EXPECT_EQ(served, 1);
  EXPECT_EQ(gone->status, 500);
  EXPECT_EQ(gone->content_type, "text/plain");
  EXPECT_EQ(std::string(gone->body.begin(), gone->body.end()), "failed to acquire webview reference");
  EXPECT_EQ(header(*gone, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(*gone, "Access-Control-Expose-Headers"), "Bridge-Response");
  // A preflight is still answered as one.
  auto preflight = serve(routes, "ipc", &view, "OPTIONS");
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 200);
  EXPECT_EQ(header(*preflight, "Access-Control-Allow-Origin"), "*");

  // A scheme without an answer of its own, and one never registered, get a plain 500.
  for (std::string_view scheme : {"bridge", "other"}) {
    auto plain = serve(routes, scheme, &view);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 500) << scheme;
  }
}

}  // namespace
}  // namespace bw::platform
