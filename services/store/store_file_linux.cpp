#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <utility>

#include "platform/private_folders.hpp"
#include "services/store/store_file.hpp"
#include "services/store/store_folder.hpp"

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

// The whole content of the file open as `opened` (a descriptor or -1 with
// errno set), which this closes.
Result<std::string> read_fd(int opened) {
  Fd fd(opened);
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

// Replaces the file `name` in the open folder `dir` through a temporary file
// beside it, renamed over the name. `stat_flags` (0 or AT_SYMLINK_NOFOLLOW)
// decides whether a link at `name` lends its target's mode; the rename always
// replaces the entry itself.
Result<void> replace_at(int dir, const std::string& name, std::string_view bytes, int stat_flags) {
  struct stat st {};
  const bool existed = ::fstatat(dir, name.c_str(), &st, stat_flags) == 0;
  if (existed && S_ISDIR(st.st_mode)) return fail_os(EISDIR);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temp = temporary_name(name);
    // A store is the user's alone, whatever the umask (fchmod below, as the
    // umask may take bits of the mode given here).
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  platform::kPrivateFileMode);
    if (fd < 0 && errno != EEXIST) return fail_os(errno);
  }
  if (fd < 0) return fail_os(EEXIST);
  Fd file(fd);
  auto abandon = [&](int err) {
    ::unlinkat(dir, temp.c_str(), 0);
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
  if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) return abandon(errno);

  // The rename is durable only once the folder's entry is on disk.
  if (::fsync(dir) != 0) return fail_os(errno);
  return {};
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  return read_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail_os(errno);
  return replace_at(dir.get(), target.filename().string(), bytes, 0);
}

namespace {

// Where a confined walk ended: the open folder that holds the file, and the
// file's name in it, which was no symbolic link when the walk looked.
struct Walked {
  std::unique_ptr<Fd> folder;
  std::string name;
};

enum class Walk { Look, Create };

// More links on one walk than this is a loop, as the kernel's own limit says.
constexpr int kMaxLinks = 40;

// Walks `where.names` inside `where.folder`. Each folder on the way is opened
// from the one before with O_NOFOLLOW, so no name is ever resolved through a
// link by the kernel; a link is read and its target's names walked instead,
// ".." going back up the names walked so far (never above the folder). A name
// that becomes a link after it was looked at fails to open (ELOOP or ENOTDIR)
// rather than being followed.
Result<Walked> walk_confined(const ConfinedPath& where, Walk mode) {
  if (mode == Walk::Create) {
    BW_TRY(platform::create_private_folders(where.folder));
  }
  const int root = ::open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return fail_os(errno);
  auto current = std::make_unique<Fd>(root);
  std::vector<std::string> walked;  // the folders from the store folder to `current`
  std::deque<std::string> ahead(where.names.begin(), where.names.end());
  int links = 0;

  // Opens the folders of `walked` again from the store folder, after a "..".
  auto reopen = [&]() -> Result<void> {
    auto fd = std::make_unique<Fd>(::open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : walked) {
      if (fd->get() < 0) break;
      fd = std::make_unique<Fd>(::openat(fd->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (fd->get() < 0) return fail_os(errno);
    current = std::move(fd);
    return {};
  };

  while (!ahead.empty()) {
    std::string name = std::move(ahead.front());
    ahead.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (walked.empty()) return fail(std::string(kOutsideRefusal));
      walked.pop_back();
      BW_TRY(reopen());
      continue;
    }
    struct stat st {};
    const bool exists = ::fstatat(current->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return fail_os(errno);
    if (exists && S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return fail_os(ELOOP);
      std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
      const ssize_t n = ::readlinkat(current->get(), name.c_str(), target.data(), target.size());
      if (n < 0) return fail_os(errno);
      // A link that grew since it was looked at is read again by the next walk.
      if (static_cast<std::size_t>(n) >= target.size()) return fail_os(EAGAIN);
      target.resize(static_cast<std::size_t>(n));
      if (target.empty()) return fail_os(ENOENT);
      if (target.front() == '/') return fail(std::string(kOutsideRefusal));
      std::vector<std::string> parts;
      for (std::size_t begin = 0; begin <= target.size();) {
        const std::size_t end = std::min(target.find('/', begin), target.size());
        parts.push_back(target.substr(begin, end - begin));
        begin = end + 1;
      }
      // A link that ends in a separator names a folder; its last piece stays
      // empty so that it is no file name.
      ahead.insert(ahead.begin(), parts.begin(), parts.end());
      continue;
    }
    if (ahead.empty()) {
      if (exists && S_ISDIR(st.st_mode)) return fail_os(EISDIR);
      return Walked{std::move(current), std::move(name)};
    }
    if (!exists) {
      if (mode == Walk::Look) return fail_os(ENOENT);
      if (::mkdirat(current->get(), name.c_str(), platform::kPrivateFolderMode) != 0 && errno != EEXIST)
        return fail_os(errno);
    }
    auto next = std::make_unique<Fd>(
        ::openat(current->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next->get() < 0) return fail_os(errno);
    current = std::move(next);
    walked.push_back(std::move(name));
  }
  // The names ended in a folder ("a" led to "sub/" or to "..").
  return fail_os(EISDIR);
}

}  // namespace

Result<void> check_confined(const ConfinedPath& where) {
  auto walked = walk_confined(where, Walk::Look);
  if (walked || walked.error().message != kOutsideRefusal) return {};
  return std::unexpected(walked.error());
}

Result<std::string> read_confined(const ConfinedPath& where) {
  auto walked = BW_TRY(walk_confined(where, Walk::Look));
  return read_fd(::openat(walked.folder->get(), walked.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

Result<void> replace_confined(const ConfinedPath& where, std::string_view bytes) {
  auto walked = BW_TRY(walk_confined(where, Walk::Create));
  return replace_at(walked.folder->get(), walked.name, bytes, AT_SYMLINK_NOFOLLOW);
}

}  // namespace bw::services::store
