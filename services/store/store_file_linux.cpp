#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/private_folders.hpp"
#include "services/store/store_file.hpp"

namespace bw::services::store {
namespace {

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the error that close itself may carry (a delayed
  // write error on some file systems).
  int close() {
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail_os(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail_os(errno);
  if (S_ISDIR(st.st_mode)) return fail_os(EISDIR);
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

Result<void> replace_file(const std::string& requested, std::string_view bytes) {
  namespace fs = std::filesystem;
  std::string path = requested;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace the link's target, not the link; a dangling link is replaced itself.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  const fs::path target(path);
  if (!target.has_filename()) return fail_os(EISDIR);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (auto made = platform::create_private_folders(folder.string()); !made) return made;

  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) return fail_os(EISDIR);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temp = (folder / temporary_name(target.filename().string())).string();
    // A store is the user's alone, whatever the umask (fchmod below, as the
    // umask may take bits of the mode given here).
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, platform::kPrivateFileMode);
    if (fd < 0 && errno != EEXIST) return fail_os(errno);
  }
  if (fd < 0) return fail_os(EEXIST);
  Fd file(fd);
  auto abandon = [&](int err) {
    ::unlink(temp.c_str());
    return fail_os(err);
  };
  if (::fchmod(file.get(), existed ? st.st_mode & 07777 : platform::kPrivateFileMode) != 0) return abandon(errno);
  if (existed) {
    // Keeps a user's file theirs when a privileged process rewrites it; where the
    // process may not give files away this fails and the file becomes its own.
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(file.get(), st.st_uid, st.st_gid) != 0) {
      // Not an error: the content is what the caller asked to save either way.
    }
  }
  if (int err = write_all(file.get(), bytes)) return abandon(err);
  if (::fsync(file.get()) != 0) return abandon(errno);
  if (int err = file.close()) return abandon(err);
  if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(errno);

  // The rename is durable only once the folder's entry is on disk.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail_os(errno);
  if (::fsync(dir.get()) != 0) return fail_os(errno);
  return {};
}

}  // namespace bw::services::store
