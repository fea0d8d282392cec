#pragma once
// Requests to the shell's own custom schemes, as the web view hands them over.
#include <functional>
#include <string>

#include "base/http.hpp"

namespace bw::platform {

struct SchemeRequest {
  std::string method;
  std::string uri;
  std::string path;  // as the web view gives it: percent-encoded, without the query
  Headers headers;
  Bytes body;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;  // also sent as a real `Content-Type` header; empty: none
  Headers headers;
  Bytes body;
};

// Any thread, at most once; the backend finishes the request on the UI thread.
using SchemeRespond = std::function<void(SchemeResponse)>;
// UI thread.
using SchemeHandler = std::function<void(SchemeRequest, SchemeRespond)>;

}  // namespace bw::platform
