// The crash test's child on Linux: spawned with its output on a pipe, killed by SIGKILL.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crash_child.hpp"

// Starts the store-saving child with its standard output on a pipe, waits for its first line there
// and ends it with SIGKILL. A pid of 0 in the shared Handles means there is no child to signal or
// wait for.
extern char** environ;

namespace bw::services::store::testing {

const int kCrashRounds = 200;

struct CrashChild::Handles {
  pid_t pid = 0;
  int out = -1;
};

std::string CrashChild::program() { return std::string(BW_BINARY_DIR) + "/tests/store_crash_child"; }
bool CrashChild::built() { return ::access(program().c_str(), X_OK) == 0; }

CrashChild::CrashChild(const std::string& store, const std::string& expected) : handles_(new Handles) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its standard
  // output lacks the flag and survives.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string child = program();
  const char* argv[] = {child.c_str(), store.c_str(), expected.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, child.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  handles_->out = out[0];
  if (spawned == 0) handles_->pid = pid;
}

CrashChild::~CrashChild() {
  if (handles_->pid > 0) (void)kill();
  if (handles_->out >= 0) ::close(handles_->out);
  delete handles_;
}

bool CrashChild::started() const { return handles_->pid > 0; }

std::optional<std::string> CrashChild::ready_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string seen;
  while (seen.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{handles_->out, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left is worked out afresh.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[64];
    ssize_t n = ::read(handles_->out, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen.substr(0, seen.find('\n'));
}

// Needs started() to be true, since signalling pid 0 would hit the caller's own process group. The
// pid is cleared first so that the destructor doesn't signal a reaped child's number.
bool CrashChild::kill() {
  const pid_t pid = handles_->pid;
  handles_->pid = 0;
  ::kill(pid, SIGKILL);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace bw::services::store::testing
