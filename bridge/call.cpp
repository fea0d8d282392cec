/*
 * Builds the three kinds of response and sends at most one through a resolver's reply function.
 * Every answer, including those from destruction and move assignment, goes through respond, which
 * empties the resolver.
 */
#include "bridge/call.hpp"

#include <algorithm>

namespace bw::bridge {

Response Response::ok(const Json& value) {
  Response r;
  try {
    r.json_text = to_json_text(value);
  } catch (const std::exception& e) {
    return fail(Json("JSON error: " + json_message(e)));
  }
  return r;
}

Response Response::ok_bytes(Bytes bytes) {
  Response r;
  r.kind = Kind::Bytes;
  r.bytes = std::move(bytes);
  return r;
}

Response Response::fail(Json error) {
  Response r;
  r.kind = Kind::Error;
  r.error = std::move(error);
  return r;
}

Resolver& Resolver::operator=(Resolver&& other) noexcept {
  if (this != &other) {
    // The call held so far must be answered before its reply function is overwritten.
    if (reply_) respond(Response::fail(Json("command was dropped without an answer")));
    reply_ = std::exchange(other.reply_, nullptr);
  }
  return *this;
}

Resolver::~Resolver() {
  if (reply_) respond(Response::fail(Json("command was dropped without an answer")));
}

void Resolver::respond(Response response) {
  if (!reply_) return;
  // Emptied before the reply runs, so a nested respond finds nothing to send. A moved-from
  // std::function has an unspecified state, hence the explicit null.
  ReplyFn reply = std::move(reply_);
  reply_ = nullptr;
  reply(std::move(response));
}

void Resolver::resolve(const Json& value) { respond(Response::ok(value)); }
void Resolver::resolve_bytes(Bytes bytes) { respond(Response::ok_bytes(std::move(bytes))); }
void Resolver::reject(Json error) { respond(Response::fail(std::move(error))); }

}  // namespace bw::bridge
