// The executable's watch on GIO's file monitor of its folder (inotify), which
// also reports a file renamed over the watched name.
#include <gio/gio.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/executable_watch.hpp"

namespace bw::platform {
namespace {

// What tells two files at one path apart, and a file written anew in place.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  static std::optional<FileIdentity> of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  }

  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

class GioExecutableWatch final : public ExecutableWatch {
 public:
  GioExecutableWatch(std::string path, FileIdentity running, GFileMonitor* monitor, std::function<void()> replaced)
      : path_(std::move(path)),
        name_(std::filesystem::path(path_).filename().string()),
        running_(running),
        monitor_(monitor),
        replaced_(std::move(replaced)) {
    g_signal_connect(monitor_, "changed", G_CALLBACK(&GioExecutableWatch::on_changed), this);
  }

  ~GioExecutableWatch() override {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }

  const std::string& path() const override { return path_; }

 private:
  bool names_executable(GFile* file) const {
    if (!file) return false;
    char* base = g_file_get_basename(file);
    bool same = base && name_ == base;
    g_free(base);
    return same;
  }

  static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                         GioExecutableWatch* self) {
    if (self->fired_) return;
    // A half-written file is not news: only a finished write, a new name or a
    // file moved in.
    if (event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT && event != G_FILE_MONITOR_EVENT_CREATED &&
        event != G_FILE_MONITOR_EVENT_RENAMED && event != G_FILE_MONITOR_EVENT_MOVED_IN) {
      return;
    }
    GFile* now = event == G_FILE_MONITOR_EVENT_RENAMED ? other : file;
    if (!self->names_executable(now)) return;
    auto identity = FileIdentity::of(self->path_);
    // Removed (and not replaced), or the same file: nothing to offer.
    if (!identity || *identity == self->running_) return;
    self->fired_ = true;
    self->replaced_();  // may destroy this watch
  }

  std::string path_;
  std::string name_;
  FileIdentity running_;
  GFileMonitor* monitor_;
  std::function<void()> replaced_;
  bool fired_ = false;
};

}  // namespace

std::unique_ptr<ExecutableWatch> watch_executable(std::function<void()> replaced) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return nullptr;
  return watch_replacement(path.string(), std::move(replaced));
}

std::unique_ptr<ExecutableWatch> watch_replacement(const std::string& file, std::function<void()> replaced) {
  std::filesystem::path path(file);
  auto running = FileIdentity::of(path.string());
  if (!running) return nullptr;
  GFile* folder = g_file_new_for_path(path.parent_path().c_str());
  GFileMonitor* monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(folder);
  if (!monitor) return nullptr;
  return std::make_unique<GioExecutableWatch>(path.string(), *running, monitor, std::move(replaced));
}

Result<> start_program(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  // GLib starts it through a short-lived middle process, so init adopts it and
  // it outlives this one; it inherits no descriptor but the standard three.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return fail(message);
  }
  return {};
}

}  // namespace bw::platform
