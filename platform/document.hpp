#pragma once
// One document shown in a web view (a frame's window object), as the web process
// names it.
#include <string>

namespace bw::platform {

// A token of the document's own, and its serialised origin ("null" when it is
// opaque), read before any of its scripts ran.
struct DocumentRef {
  std::string token;
  std::string origin;
  bool operator==(const DocumentRef&) const = default;
};

}  // namespace bw::platform
