// The Linux desktop: GIO's default handlers (desktop entries and mimeapps.list),
// the freedesktop file manager interface on the session bus, and programs
// started from an argument vector.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/launcher.hpp"
#include "platform/process.hpp"
#include "platform/ui.hpp"

namespace bw::platform {
namespace {

constexpr int kFileManagerTimeoutMs = 10000;

// The errno behind a GIO error, or 0 where none fits.
int errno_of(const GError* error) {
  if (error->domain != G_IO_ERROR) return 0;
  switch (error->code) {
    case G_IO_ERROR_NOT_FOUND: return ENOENT;
    case G_IO_ERROR_EXISTS: return EEXIST;
    case G_IO_ERROR_IS_DIRECTORY: return EISDIR;
    case G_IO_ERROR_NOT_DIRECTORY: return ENOTDIR;
    case G_IO_ERROR_NOT_EMPTY: return ENOTEMPTY;
    case G_IO_ERROR_FILENAME_TOO_LONG: return ENAMETOOLONG;
    case G_IO_ERROR_INVALID_ARGUMENT: return EINVAL;
    case G_IO_ERROR_PERMISSION_DENIED: return EACCES;
    case G_IO_ERROR_NOT_SUPPORTED: return ENOTSUP;
    case G_IO_ERROR_NO_SPACE: return ENOSPC;
    case G_IO_ERROR_READ_ONLY: return EROFS;
    case G_IO_ERROR_TIMED_OUT: return ETIMEDOUT;
    case G_IO_ERROR_BUSY: return EBUSY;
    case G_IO_ERROR_TOO_MANY_LINKS: return ELOOP;
    case G_IO_ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case G_IO_ERROR_CONNECTION_REFUSED: return ECONNREFUSED;
    case G_IO_ERROR_BROKEN_PIPE: return EPIPE;
    case G_IO_ERROR_HOST_UNREACHABLE: return EHOSTUNREACH;
    case G_IO_ERROR_NETWORK_UNREACHABLE: return ENETUNREACH;
    default: return 0;
  }
}

// Where a call started on the UI loop answers.
struct Pending {
  Launcher::Done done;
  std::string uri;
};

Result<> from_gerror(GError* error) {
  int code = errno_of(error);
  std::string text = code != 0 ? os_error_text(code) : std::string(error->message);
  g_error_free(error);
  return fail(std::move(text));
}

// A URI as it stands; a plain path becomes a file:// URI.
std::string uri_of(std::string_view address) {
  std::string text(address);
  if (char* scheme = g_uri_parse_scheme(text.c_str())) {
    g_free(scheme);
    return text;
  }
  GFile* file = g_file_new_for_path(text.c_str());
  char* uri = g_file_get_uri(file);
  std::string out(uri);
  g_free(uri);
  g_object_unref(file);
  return out;
}

// UI thread: the default handler was started, or not.
void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) return pending->done(from_gerror(error));
  pending->done({});
}

// UI thread: the file manager answered, or the call failed or timed out.
void on_folder_shown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) return pending->done(from_gerror(error));
  g_variant_unref(reply);
  pending->done({});
}

// UI thread: the session bus is connected (or not); ask the file manager.
void on_bus_for_folder(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) return pending->done(from_gerror(error));
  // The shared connection would otherwise end the whole program when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  const char* uris[] = {pending->uri.c_str(), nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowFolders", g_variant_new("(^ass)", uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &on_folder_shown,
                         pending.release());
  g_object_unref(bus);
}

class LinuxLauncher final : public Launcher {
 public:
  // Both operations run on the UI loop and answer there, so neither a slow
  // handler nor a hung file manager holds any thread.
  void open_default(std::string_view address, Done done) const override {
    if (address.find('\0') != std::string_view::npos) return done(fail_os(EINVAL));
    post_to_ui([pending = new Pending{std::move(done), uri_of(address)}] {
      g_app_info_launch_default_for_uri_async(pending->uri.c_str(), nullptr, nullptr, &on_launched, pending);
    });
  }

  void show_folder(std::string_view path, Done done) const override {
    if (path.find('\0') != std::string_view::npos) return done(fail_os(EINVAL));
    post_to_ui([pending = new Pending{std::move(done), uri_of(path)}] {
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus_for_folder, pending);
    });
  }

  Result<> open_with(std::string_view program, std::string_view address) const override {
    return start_detached(std::string(program), {std::string(address)});
  }

  bool is_folder(std::string_view path) const override {
    struct stat st {};
    if (path.find('\0') != std::string_view::npos) return false;
    return stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

}  // namespace

const Launcher& system_launcher() {
  static const LinuxLauncher launcher;
  return launcher;
}

}  // namespace bw::platform
