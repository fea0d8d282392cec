#include <signal.h>
#include <unistd.h>

#include "platform/ending.hpp"

namespace bw::platform {

void end_by_signal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // Another thread may block it; this one must not.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  // The default action of the signals the shell ends by is to terminate; should
  // one have been ignored by whoever started us, end all the same.
  _exit(128 + signal);
}

}  // namespace bw::platform
