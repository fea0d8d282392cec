#include "platform/gtk/sandbox_gtk.hpp"

#include <glib.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/i18n.hpp"

namespace bw::platform {
namespace {

// Where WebKitGTK runs its sandbox's helpers from (compiled into the library),
// and the Debian packages that install them.
struct Helper {
  const char* path;
  const char* package;
};
constexpr std::array kHelpers = {Helper{"/usr/bin/bwrap", "bubblewrap"},
                                 Helper{"/usr/bin/xdg-dbus-proxy", "xdg-dbus-proxy"}};

// The beginnings of WebKit's messages: the bus proxy (the first sandboxed
// helper it starts) or a process that could not be spawned under bubblewrap,
// and the warning with which it would go on unconfined.
constexpr std::array kFailures = {
    std::string_view("Failed to start dbus proxy"),
    std::string_view("Failed to fully launch dbus-proxy"),
    std::string_view("Unable to fork a new child process"),
    std::string_view("Bubblewrap does not work"),
};

// 0 when a new user and mount namespace can be made, else the error. Tried in a
// child, which is single-threaded as unshare() requires.
int namespace_error() {
  pid_t pid = ::fork();
  if (pid < 0) return errno;
  if (pid == 0) _exit(::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 0 : errno & 0x7f);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

struct SandboxWatch {
  std::function<void()> last_words;
  int status = 1;
  bool ending = false;
};

SandboxWatch& sandbox_watch() {
  static SandboxWatch* watch = new SandboxWatch;  // lives as long as the process
  return *watch;
}

void on_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (!message || !is_sandbox_failure(message)) {
    g_log_default_handler(domain, level, message, nullptr);
    return;
  }
  SandboxWatch& watch = sandbox_watch();
  if (watch.ending) return;
  watch.ending = true;
  std::string line = "error while running the application: " + sandbox_failure_cause(message) + "\n";
  if (watch.last_words) watch.last_words();
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  _exit(watch.status);
}

}  // namespace

bool is_sandbox_failure(std::string_view message) {
  for (std::string_view f : kFailures) {
    if (message.starts_with(f)) return true;
  }
  return false;
}

std::string sandbox_failure_cause(std::string_view message) {
  auto cannot_start = [](const std::string& cause) { return trf("the web page sandbox cannot start: {}", cause); };
  for (const Helper& h : kHelpers) {
    struct stat st {};
    int err = ::stat(h.path, &st) != 0 ? errno : (!S_ISREG(st.st_mode) || ::access(h.path, X_OK) != 0) ? EACCES : 0;
    if (err != 0) {
      // Translators: {0} is a program's path, {1} the system's reason, {2} a package's name.
      return cannot_start(
          trf("{0} cannot be run ({1}); install the package {2}", h.path, std::strerror(err), h.package));
    }
  }
  if (int err = namespace_error()) {
    // Translators: {} is the system's reason. Keep the sysctl setting as it is.
    return cannot_start(trf("this system refuses new namespaces ({}); allow unprivileged user namespaces "
                            "(sysctl kernel.unprivileged_userns_clone=1), or run the shell where its container "
                            "permits them",
                            std::strerror(err)));
  }
  return cannot_start(std::string(message));
}

void watch_sandbox_failure(std::function<void()> last_words, int status) {
  SandboxWatch& watch = sandbox_watch();
  watch.last_words = std::move(last_words);
  watch.status = status;
  // WebKit logs without a domain; its errors are fatal, so the handler must
  // take them before GLib aborts.
  g_log_set_handler(nullptr,
                    GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                   G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                    &on_log, nullptr);
}

}  // namespace bw::platform
