#include "platform/gtk/ending_gtk.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace bw::platform {
namespace {

constexpr std::array kTerminationSignals = {SIGTERM, SIGHUP, SIGINT};

struct TerminationWatch {
  std::function<void(int)> end;
  std::array<guint, kTerminationSignals.size()> sources{};
  bool fired = false;
};

TerminationWatch& termination_watch() {
  static TerminationWatch* watch = new TerminationWatch;  // lives as long as the process
  return *watch;
}

gboolean on_termination_signal(gpointer data) {
  TerminationWatch& watch = termination_watch();
  const int signal = GPOINTER_TO_INT(data);
  if (watch.fired) return G_SOURCE_REMOVE;
  watch.fired = true;
  for (guint& id : watch.sources) {
    if (id != 0 && g_main_context_find_source_by_id(nullptr, id)) g_source_remove(id);
    id = 0;
  }
  // The exit sequence may take a while (stores are written); a second request
  // is the user insisting.
  for (int s : kTerminationSignals) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
  if (watch.end) watch.end(signal);
  return G_SOURCE_REMOVE;
}

struct DisplayWatch {
  std::function<void()> last_words;
  int status = 1;
};

DisplayWatch& display_watch() {
  static DisplayWatch* watch = new DisplayWatch;
  return *watch;
}

// Xlib ends the process if this returns, and nothing of the display may be used
// here: only the program's own state is written.
int on_display_io_error(Display*) {
  static bool running = false;
  DisplayWatch& watch = display_watch();
  if (!running) {
    running = true;
    if (watch.last_words) watch.last_words();
  }
  std::fputs("error while running the application: the connection to the display was lost\n", stderr);
  std::fflush(stderr);
  _exit(watch.status);
}

}  // namespace

void watch_termination_signals(std::function<void(int)> end) {
  TerminationWatch& watch = termination_watch();
  watch.end = std::move(end);
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    watch.sources[i] = g_unix_signal_add(kTerminationSignals[i], &on_termination_signal,
                                         GINT_TO_POINTER(kTerminationSignals[i]));
  }
}

void watch_display_loss(std::function<void()> last_words, int status) {
  DisplayWatch& watch = display_watch();
  watch.last_words = std::move(last_words);
  watch.status = status;
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(&on_display_io_error);
}

}  // namespace bw::platform
