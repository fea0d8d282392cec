#pragma once
// Files compiled into the program (page files, page scripts). Tables are generated
// at build time by cmake/embed.cmake.
#include <span>
#include <string_view>
#include <vector>

namespace bw::embedded {

struct File {
  std::string_view path;  // relative to the embedded folder, with a leading "/"
  std::span<const unsigned char> bytes;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

// Tables defined by generated sources; each library that embeds files declares its own.
extern const std::vector<File> start_page;     // app/start-page (Brotli)
extern const std::vector<File> bridge_scripts; // bridge/scripts
extern const std::vector<File> service_scripts; // services/*/*.js
extern const std::vector<File> offline_page;    // app/offline-page
extern const std::vector<File> app_scripts;     // app/page-scripts

// The file with this path, or nullptr.
const File* find(const std::vector<File>& table, std::string_view path);

}  // namespace bw::embedded
