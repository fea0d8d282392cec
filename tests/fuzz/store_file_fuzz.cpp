// The store file loader: a file that loads saves to text that loads back equal,
// and saving that again gives the same bytes.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "services/store/store_file.hpp"

using bw::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto loaded = bw::services::store::deserialize_store(text);
  if (!loaded) return 0;
  require(loaded->is_object(), "a store file holds an object");
  auto saved = bw::services::store::serialize_store(*loaded);
  if (!saved) return 0;  // deeper than the writer allows, or not UTF-8: refused, not written
  auto reloaded = bw::services::store::deserialize_store(*saved);
  require(reloaded.has_value(), "a saved store loads");
  require(*reloaded == *loaded, "a saved store loads back equal");
  auto resaved = bw::services::store::serialize_store(*reloaded);
  require(resaved && *resaved == *saved, "saving is stable");
  return 0;
}
