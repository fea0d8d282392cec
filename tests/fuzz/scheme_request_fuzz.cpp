// The scheme request decoder: any method, path, headers and body either decode
// into a request or get a reply that carries the headers every reply carries.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <variant>

#include "bridge/protocol.hpp"
#include "check.hpp"

using bw::fuzz::require;

namespace {

// Compares name and value byte for byte, so a header in another letter case does not count; one
// match is enough, whatever else the reply holds.
bool has_header(const bw::platform::SchemeResponse& r, std::string_view name, std::string_view value) {
  for (const auto& h : r.headers)
    if (h.name == name && h.value == value) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  bw::platform::SchemeRequest request;
  // One bit gives the fuzzer POST without having to spell it; otherwise the method is any string
  // of up to 8 bytes, the empty one included.
  request.method = in.ConsumeBool() ? "POST" : in.ConsumeRandomLengthString(8);
  request.path = "/" + in.ConsumeRandomLengthString(64);
  request.uri = "ipc://localhost" + request.path;
  const int headers = in.ConsumeIntegralInRange(0, 8);
  static const char* const kNames[] = {"Content-Type", "Bridge-Invoke-Key", "Origin", "Bridge-Callback",
                                       "Bridge-Error", "content-type", "origin", "X-Other"};
  for (int i = 0; i < headers; ++i) {
    // Both bounds are inclusive, so 0 to 7 covers the eight entries of kNames, and the 7 must
    // follow if the list changes.
    std::string name = in.ConsumeBool() ? kNames[in.ConsumeIntegralInRange(0, 7)] : in.ConsumeRandomLengthString(16);
    request.headers.push_back({std::move(name), in.ConsumeRandomLengthString(64)});
  }
  // Has to come after the other draws, because it takes all that is left of the input.
  std::string body = in.ConsumeRemainingBytesAsString();
  request.body.assign(body.begin(), body.end());

  auto decoded = bw::bridge::decode_scheme_request(std::move(request));
  if (auto* reply = std::get_if<bw::platform::SchemeResponse>(&decoded)) {
    require(has_header(*reply, "Access-Control-Allow-Origin", "*"), "every reply allows any origin");
    require(has_header(*reply, "Access-Control-Expose-Headers", "Bridge-Response"), "every reply exposes its response header");
    require(reply->status == 200 || reply->status == 405 || reply->status == 500, "a known status");
  }
  return 0;
}
