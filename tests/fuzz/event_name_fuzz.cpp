// The event name rule: any byte string is judged without a crash, and a valid
// name stays valid when cut at any character boundary.
#include <cstdint>
#include <string_view>

#include "bridge/events.hpp"
#include "check.hpp"

using bw::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  if (!bw::bridge::is_valid_event_name(name)) return 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    require(bw::bridge::is_valid_event_name(name.substr(0, i)), "a prefix of a valid name is valid");
  }
  return 0;
}
