// The posted-message decoder: any text either decodes into a request or into
// one console statement for the page, and one rejection when the page named the
// call's ids beside it; never a crash.
#include <cstdint>
#include <string_view>
#include <variant>

#include "bridge/protocol.hpp"
#include "check.hpp"

using bw::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view message(reinterpret_cast<const char*>(data), size);
  auto decoded = bw::bridge::decode_message(message, "bridge://localhost/index.html",
                                            bw::bridge::PostedIds{1, 2});
  if (auto* refused = std::get_if<bw::bridge::MessageRefused>(&decoded)) {
    require(refused->console.starts_with("console.error(") && refused->console.ends_with(")"),
            "a refusal has one console statement");
    require(refused->rejection && refused->rejection->starts_with("window.__BRIDGE_INTERNALS__.runCallback(2, \""),
            "a refusal rejects the call it names");
  } else {
    const auto& m = std::get<bw::bridge::MessageRequest>(decoded);
    require(m.request.url.href() == "bridge://localhost/index.html", "the page URL is the poster's");
  }
  return 0;
}
