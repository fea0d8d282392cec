// The Linux desktop: GIO's default handlers (desktop entries and mimeapps.list),
// the freedesktop file manager interface on the session bus, and programs
// started from an argument vector.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/launcher.hpp"
#include "platform/process.hpp"

namespace bw::platform {
namespace {

// Limits how long show_folder() can block its caller: 10000 ms is ten seconds.
constexpr int kFileManagerTimeoutMs = 10000;

// The errno behind a GIO error, or 0 where none fits.
int errno_of(const GError* error) {
  // Codes have a meaning only within their domain; another domain may use the same number for
  // something else.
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

// Takes over `error` and frees it, so the text is copied out first. A not-found error becomes the
// system's text for ENOENT; one without an errno keeps GIO's own message.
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

class LinuxLauncher final : public Launcher {
 public:
  Result<> open_default(std::string_view address) const override {
    // The C string handed to GIO would end at an embedded NUL and name something shorter than the
    // caller gave.
    if (address.find('\0') != std::string_view::npos) return fail_os(EINVAL);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri_of(address).c_str(), nullptr, &error)) {
      return from_gerror(error);
    }
    return {};
  }

  // Waits for the file manager's reply, so a refusal or a timeout comes back as an error.
  Result<> show_folder(std::string_view path) const override {
    if (path.find('\0') != std::string_view::npos) return fail_os(EINVAL);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return from_gerror(error);
    const std::string uri = uri_of(path);
    // "^as" in the format below reads an array that ends in a null pointer; the strings are copied
    // into the variant.
    const char* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowFolders", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error);
    // Dropped before the reply is looked at, so success and failure both release it.
    g_object_unref(bus);
    if (!reply) return from_gerror(error);
    g_variant_unref(reply);
    return {};
  }

  Result<> open_with(std::string_view program, std::string_view address) const override {
    // The address is one element of the argument vector, so spaces in it do not split it.
    return start_detached(std::string(program), {std::string(address)});
  }

  bool is_folder(std::string_view path) const override {
    struct stat st {};
    if (path.find('\0') != std::string_view::npos) return false;
    // stat follows symbolic links, so a link to a folder counts as one; a path that can't be
    // examined does not.
    return stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

}  // namespace

const Launcher& system_launcher() {
  // Built on the first call and shared from then on; it has no state of its own.
  static const LinuxLauncher launcher;
  return launcher;
}

}  // namespace bw::platform
