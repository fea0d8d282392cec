// Z85: bytes that encode decode back to themselves, and text that decodes
// encodes back to itself.
#include <cstdint>
#include <span>
#include <string_view>

#include "base/z85.hpp"
#include "check.hpp"

using bw::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto text = bw::z85_encode(bytes);
  // Holds both ways: 8 bytes must encode and 5 must not. Empty input counts as whole words, since
  // 0 % 4 is 0.
  require(text.has_value() == (size % 4 == 0), "only whole words encode");
  if (text) {
    auto back = bw::z85_decode(*text);
    // The four-iterator std::equal compares lengths too, so a decode that comes out short or long
    // fails here.
    require(back && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()),
            "encoded bytes decode to themselves");
  }
  std::string_view as_text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = bw::z85_decode(as_text)) {
    auto again = bw::z85_encode(*decoded);
    require(again && *again == as_text, "decoded text encodes to itself");
  }
  return 0;
}
