#pragma once
// Folders that hold the user's own data (the profile, the stores) are readable
// by the user alone, whatever the umask of the process that makes them. POSIX
// systems; on Windows such folders inherit the user's profile permissions.
#include <string>

#include "base/result.hpp"

namespace bw::platform {

// The mode of a private folder, and of a file in one.
inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates `path` and every missing folder above it with kPrivateFolderMode.
// Folders that already exist are left as they are. The error is the system's,
// as "<text> (os error <code>)".
[[nodiscard]] Result<> create_private_folders(const std::string& path);

// Creates `path` as create_private_folders does, and takes away the group's and
// others' rights from it when it exists already (a profile folder made by an
// earlier version, with the umask's mode).
[[nodiscard]] Result<> make_private_folder(const std::string& path);

}  // namespace bw::platform
