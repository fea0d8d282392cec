// Claiming download names with the POSIX file calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/downloads.hpp"

namespace bw::platform {
namespace {

// More attempts than anyone keeps copies of one file; past them the download fails.
constexpr unsigned kMaxAttempts = 10000;

}  // namespace

Result<ClaimedFile> claim_download_file(const std::string& folder, std::string_view suggested) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  std::string name = safe_download_name(suggested);
  for (unsigned attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::string path = (std::filesystem::path(folder) / numbered_download_name(name, attempt)).string();
    // O_EXCL also refuses a symbolic link at the path, dangling or not.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail_os(errno);
    }
    struct stat st {};
    int stat_result = ::fstat(fd, &st);
    int stat_errno = errno;
    ::close(fd);
    if (stat_result != 0) {
      ::unlink(path.c_str());
      return fail_os(stat_errno);
    }
    return ClaimedFile{path, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  return fail("every name for " + name + " is taken");
}

void release_claimed_file(const ClaimedFile& file) {
  struct stat st {};
  if (::lstat(file.path.c_str(), &st) != 0) return;
  if (static_cast<std::uint64_t>(st.st_dev) != file.device || static_cast<std::uint64_t>(st.st_ino) != file.inode) {
    return;
  }
  ::unlink(file.path.c_str());
}

}  // namespace bw::platform
