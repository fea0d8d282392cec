#pragma once
// Downloads of a web context: saved in the user's download folder under a name
// claimed for them alone, and announced by a desktop notice when they end.
#include <webkit2/webkit2.h>

#include <string>

namespace bw::platform {

struct DownloadNotices {
  std::string app_name;  // the product name
  std::string app_id;    // the identifier, which names the desktop entry
};

// UI thread. Handles every download that `context` starts from now on.
void watch_downloads(WebKitWebContext* context, DownloadNotices notices);

}  // namespace bw::platform
