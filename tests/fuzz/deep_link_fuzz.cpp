// The deep-link mapping: any argument is either refused with one line that does
// not repeat it, or mapped to an address with exactly the hosted origin and no
// user name or password, which the running shell accepts again as itself. The
// input is checked against the product's setting and against a hosted address
// with a port, as the test build has.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/deep_link.hpp"
#include "base/url.hpp"
#include "check.hpp"

using bw::fuzz::require;

namespace {

void check(std::string_view argument, std::string_view hosted_url) {
  auto address = bw::app::deep_link_address(argument, "brindlewax", hosted_url);
  if (!address) {
    const std::string& reason = address.error().message;
    require(!reason.empty(), "a refusal names its reason");
    for (char c : reason) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a refusal is one printable line");
    require(reason.size() < 300, "a refusal does not repeat the argument");
    return;
  }
  auto url = bw::Url::parse(*address);
  auto hosted = bw::Url::parse(hosted_url);
  require(url.has_value(), "an accepted address parses");
  require(url->href() == *address, "an accepted address is serialized");
  require(url->origin() == hosted->origin(), "an accepted address has the hosted origin");
  require(url->username().empty() && url->password().empty(), "an accepted address has no credentials");
  require(bw::app::deep_link_address(*address, "brindlewax", hosted_url) == *address,
          "an accepted address is accepted again as itself");
  std::string start = bw::app::start_page_with_deep_link("bridge://localhost/", *address);
  require(start.find_first_of("#&+ ") == std::string::npos, "the start page's query is one escaped value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input, "https://app.brindlewax.com");
  check(input, "http://127.0.0.1:18765");
  return 0;
}
