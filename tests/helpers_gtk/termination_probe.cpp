// Runs a loop with the shell's termination watch, whose exit sequence takes
// 30 s: a second signal while it runs must end the process at once. Prints
// "ready", then "ending N" when the first signal N is handled.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/gtk/ending_gtk.hpp"

int main() {
  bw::platform::watch_termination_signals([](int signal) {
    std::printf("ending %d\n", signal);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::exit(0);
  });
  std::printf("ready\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
}
