/*
 * Creates a folder path level by level with a private mode, then strips group and other access
 * from a last folder that already existed.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/private_folders.hpp"

namespace bw::platform {

Result<> create_private_folders(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path whole = fs::path(path).lexically_normal();
  fs::path sofar;
  for (const fs::path& part : whole) {
    sofar /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(sofar.c_str(), kPrivateFolderMode) == 0) {
      // The umask may have taken bits of the mode; the mode is set exactly.
      if (::chmod(sofar.c_str(), kPrivateFolderMode) != 0) return fail_os(errno);
      continue;
    }
    int err = errno;
    struct stat st {};
    // An existing folder, or a link to one, passes with its mode untouched; anything else in the
    // way becomes ENOTDIR below.
    if (err == EEXIST && ::stat(sofar.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return fail_os(err == EEXIST ? ENOTDIR : err);
  }
  return {};
}

Result<> make_private_folder(const std::string& path) {
  if (auto made = create_private_folders(path); !made) return made;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail_os(errno);
  // Clears only the group and other bits: 0755 becomes 0700, and 02750 becomes 02700.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), st.st_mode & 07700) != 0) return fail_os(errno);
  return {};
}

}  // namespace bw::platform
