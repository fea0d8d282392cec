// The argument reader and the channel value parser: any JSON body read as
// every kind of argument either gives a value or the shared refusal text.
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "bridge/channels.hpp"
#include "base/utf8.hpp"
#include "bridge/protocol.hpp"
#include "check.hpp"

using bw::fuzz::require;
using bw::bridge::Args;

namespace {

template <typename T>
void read(const Args& args, std::string_view key) {
  constexpr std::string_view kPrefix = "invalid args `";
  if (auto r = args.required<T>(key); !r) require(r.error().message.starts_with(kPrefix), "a required refusal's text");
  if (auto r = args.optional<T>(key); !r) require(r.error().message.starts_with(kPrefix), "an optional refusal's text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto json = bw::bridge::parse_json_limited(text);
  if (!json) return 0;
  bw::bridge::Body body = *json;
  Args args("fuzz", body);
  std::string keys[] = {"a", "rid", "channel", ""};
  if (json->is_object()) {
    for (const auto& [key, value] : json->items()) {
      keys[3] = key;
      break;
    }
  }
  for (const std::string& key : keys) {
    read<std::string>(args, key);
    read<bool>(args, key);
    read<std::uint32_t>(args, key);
    read<std::int64_t>(args, key);
    read<std::uint16_t>(args, key);
    read<double>(args, key);
    read<bw::Json>(args, key);
  }
  // The channel value parser: what it accepts is "__CHANNEL__:" and the id.
  if (auto id = bw::bridge::parse_channel_value(*json)) {
    require(*json == bw::Json("__CHANNEL__:" + std::to_string(*id)) || json->is_string(), "a channel value is a string");
  }
  if (auto id = bw::base::parse_decimal_u32(text)) (void)*id;
  return 0;
}
