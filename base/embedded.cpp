/*
 * Looks up embedded files by exact path, scanning the table linearly.
 */
#include "base/embedded.hpp"

namespace bw::embedded {

const File* find(const std::vector<File>& table, std::string_view path) {
  for (const File& f : table) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

}  // namespace bw::embedded
