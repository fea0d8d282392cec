#pragma once
// Where remote pages' stores live. The shell's own pages name their stores as
// the store rule always had it (relative to the roaming data folder, or any
// absolute path). A remote page that a build grants the store names a file
// inside a folder of its origin's own:
//
//   <roaming data folder>/com.kestrune.brindlewax/remote-stores/<origin name>/<path>
//
// The origin name is the page's origin ("https://app.brindlewax.com:8443") with
// every byte but a-z, 0-9, "-" and a "." that is not the last written as "%XX"
// (upper-case hex): "https%3A%2F%2Fapp.brindlewax.com%3A8443". "%" itself is
// always escaped and letters never stand in upper case, so two origins never
// share a name, not even where the file system ignores case, and no name is
// "." or ".." or holds a separator.
//
// Threads: plain functions without shared state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/call.hpp"
#include "platform/folders.hpp"

namespace bw::services::store {

// The folder, under the store folder, that holds one folder per remote origin.
inline constexpr std::string_view kRemoteStoresFolder = "remote-stores";

// The refusals of a remote page's store path, and of the page itself.
inline constexpr std::string_view kAbsoluteRefusal =
    "A remote page's store path must be relative to its own store folder.";
inline constexpr std::string_view kParentRefusal = "A remote page's store path must not contain \"..\".";
inline constexpr std::string_view kNoFileRefusal = "A remote page's store path must name a file in its store folder.";
inline constexpr std::string_view kOutsideRefusal =
    "A remote page's store path must not lead out of its store folder.";
inline constexpr std::string_view kOpaqueRefusal = "A page with an opaque origin has no store folder.";
inline constexpr std::string_view kLongOriginRefusal = "The page's origin is too long to name a store folder.";
inline constexpr std::string_view kForeignStoreRefusal = "The store of this file is held by another origin.";

// The longest origin name: what is left of a file name's 255 bytes once a
// temporary name's marks are added stays well inside it.
inline constexpr std::size_t kMaxOriginName = 200;

// The folder name of the remote page `origin`, or the opaque-origin or
// too-long refusal.
[[nodiscard]] Result<std::string> origin_folder_name(const bridge::CallOrigin& origin);

// A remote page's store path as the names it walks through inside its store
// folder, "." and empty names dropped. Refused: an absolute or rooted path, a
// Windows drive or stream (any ":"), a ".." anywhere, a NUL byte, a path that
// names no file (empty, ".", ending in a separator), and on Windows a name that
// is no plain file name (a device name such as "CON", a trailing dot or space).
// On Windows "\" separates names too.
[[nodiscard]] Result<std::vector<std::string>> remote_store_names(std::string_view path,
                                                                  platform::PathFlavour flavour);

// A remote store's file: `names` walked inside `folder`, the origin's store
// folder, following a symbolic link only while it stays inside the folder.
struct ConfinedPath {
  std::string folder;              // absolute
  std::vector<std::string> names;  // as remote_store_names gives them
};

// `names` joined under `folder` with the system's separator: the store's path
// for the registry and the change events.
[[nodiscard]] std::string joined_path(const ConfinedPath& where, platform::PathFlavour flavour);

// The file of a confined path exists nowhere but inside its folder, or the
// outside refusal. A missing name on the way is no refusal (nothing on the rest
// of the way can then lead out). The system's other errors are passed on.
[[nodiscard]] Result<void> check_confined(const ConfinedPath& where);

// read_file and replace_file for a confined path: every name is opened inside
// the folder reached so far, never through a symbolic link, and a link on the
// way is followed by reading it and walking its target the same way, so a link
// that is changed meanwhile is opened as itself and refused, never followed
// out. The folder itself and missing folders inside it are created (0700) by
// the replacement. A link that leads out is refused with kOutsideRefusal.
// Windows: every reparse point on the way (a symbolic link, a junction) is
// refused, as checked just before the file is opened; making one there takes
// an administrator or the developer mode.
[[nodiscard]] Result<std::string> read_confined(const ConfinedPath& where);
[[nodiscard]] Result<void> replace_confined(const ConfinedPath& where, std::string_view bytes);

}  // namespace bw::services::store
