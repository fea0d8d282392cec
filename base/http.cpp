/*
 * Looks a header's value up by linear scan.
 */
#include "base/http.hpp"

#include "base/ascii.hpp"

namespace bw {

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const Header& h : headers) {
    // Points into `headers`, so changing that list may invalidate it.
    if (ascii_iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

}  // namespace bw
