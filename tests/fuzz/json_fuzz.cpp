// The quick JSON reader and writer against the library: whatever text the quick
// reader takes, the library reads to the same value with the same number kinds,
// and the quick writer writes that value exactly as the library does.
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "check.hpp"

using bw::fuzz::require;

namespace {

bool same_kinds(const bw::Json& a, const bw::Json& b) {
  if (a.type() != b.type()) return false;
  if (!a.is_structured()) return true;
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (a.is_object() && ia.key() != ib.key()) return false;
    if (!same_kinds(*ia, *ib)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto quick = bw::read_json_quickly(text, 128);
  if (!quick) return 0;
  bw::Json library;
  try {
    library = bw::Json::parse(text);
  } catch (const std::exception&) {
    require(false, "the quick reader took text the library refuses");
  }
  require(*quick == library && same_kinds(*quick, library), "the quick reader read another value");
  require(bw::to_json_text(*quick) == library.dump(), "the quick writer wrote other text");
  return 0;
}
