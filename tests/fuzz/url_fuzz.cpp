// The URL parser: any input either fails or gives a URL whose serialization
// parses to itself; the same holds for input parsed against a base.
#include <cstdint>
#include <string_view>

#include "base/url.hpp"
#include "check.hpp"

using bw::fuzz::require;

namespace {

void check_round_trip(const bw::Url& url) {
  auto again = bw::Url::parse(url.href());
  require(again.has_value(), "a serialized URL parses");
  require(again->href() == url.href(), "a serialized URL parses to itself");
  (void)url.origin(), (void)url.host(), (void)url.port_number(), (void)url.pathname();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Up to the first line break: a base; after it: input relative to that base.
  const auto cut = input.find('\n');
  if (auto url = bw::Url::parse(input)) check_round_trip(*url);
  if (cut != std::string_view::npos) {
    if (auto base = bw::Url::parse(input.substr(0, cut))) {
      if (auto url = bw::Url::parse(input.substr(cut + 1), &*base)) check_round_trip(*url);
    }
  }
  return 0;
}
