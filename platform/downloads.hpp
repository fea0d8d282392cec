#pragma once
// Where a download is saved and under which name. A download never replaces or
// removes a file that it did not create itself: its name is made safe, then
// made unique by claiming it, that is creating the file exclusively.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace bw::platform {

// Names longer than this many bytes are cut (keeping the extension), leaving
// room for a " (N)" suffix under every common file system's 255-byte limit.
inline constexpr std::size_t kDownloadNameLimit = 200;

// The name a download may be saved under: what the server or the page
// suggested, with folder separators turned into "_", control characters and
// leading dots and blanks dropped, cut to kDownloadNameLimit bytes on a
// character boundary with its extension kept, and "download" when nothing is left.
[[nodiscard]] std::string safe_download_name(std::string_view suggested);

// The `attempt`th name to try for `name`: the name itself for 0, then
// "report (1).csv", "report (2).csv", ...
[[nodiscard]] std::string numbered_download_name(std::string_view name, unsigned attempt);

// A file that a download created empty and now owns. Removing it is safe only
// while the path still names that same file.
struct ClaimedFile {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Any thread. Creates `folder` when missing, then creates the first free name
// of `suggested` (made safe) in it, exclusively, so two downloads at once never
// share a name and an existing file is never opened. Fails with the system's text.
[[nodiscard]] Result<ClaimedFile> claim_download_file(const std::string& folder, std::string_view suggested);

// Any thread. Removes the claimed file when the path still names it; a file put
// there by anyone else is left alone.
void release_claimed_file(const ClaimedFile& file);

}  // namespace bw::platform
