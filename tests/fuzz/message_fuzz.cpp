// The posted-message decoder: any text either decodes into a request or into
// one console statement for the page; never a crash.
#include <cstdint>
#include <string_view>
#include <variant>

#include "bridge/protocol.hpp"
#include "check.hpp"

using bw::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view message(reinterpret_cast<const char*>(data), size);
  auto decoded = bw::bridge::decode_message(message, "bridge://localhost/index.html");
  if (auto* script = std::get_if<std::string>(&decoded)) {
    require(script->starts_with("console.error(") && script->ends_with(")"), "a refusal is one console statement");
  } else {
    const auto& m = std::get<bw::bridge::MessageRequest>(decoded);
    require(m.request.url.href() == "bridge://localhost/index.html", "the page URL is the poster's");
  }
  return 0;
}
