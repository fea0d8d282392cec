// Child processes on Linux: posix_spawn with every descriptor of this process
// closed in the child, the child in a session of its own, SIGKILL to stop it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/process.hpp"

extern char** environ;

namespace bw::platform {
namespace {

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the
// whole program; the write reports EPIPE instead. Children get the default back.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
  });
}

struct Pipe {
  int read = -1, write = -1;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail_os(errno);
  return Pipe{fds[0], fds[1]};
}

// An argument vector cannot carry a NUL byte: the text would be cut short.
bool any_nul(const std::string& program, const std::vector<std::string>& args) {
  if (program.find('\0') != std::string::npos) return true;
  for (const std::string& a : args) {
    if (a.find('\0') != std::string::npos) return true;
  }
  return false;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The child's environment: this process's, emptied or with `env` merged in.
std::vector<std::string> environment_of(const ProcessOptions& options) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  if (!options.clear_environment) {
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      auto eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      std::string name(entry.substr(0, eq));
      if (vars.emplace(name, std::string(entry.substr(eq + 1))).second) order.push_back(name);
    }
  }
  for (const auto& [name, value] : options.env) {
    if (vars.insert_or_assign(name, value).second) order.push_back(name);
  }
  std::vector<std::string> out;
  out.reserve(order.size());
  for (const std::string& name : order) out.push_back(name + "=" + vars[name]);
  return out;
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // Own session, default signal handling and an empty signal mask in the child
  // (this program's threads may block or ignore signals the child expects).
  int set_up(int stdin_fd, int stdout_fd, int stderr_fd, const std::optional<std::string>& cwd) {
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    int err = 0;
    if ((err = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                    POSIX_SPAWN_SETSIGMASK)) != 0) return err;
    if ((err = posix_spawnattr_setsigdefault(&attr_, &defaults)) != 0) return err;
    if ((err = posix_spawnattr_setsigmask(&attr_, &empty)) != 0) return err;
    if ((err = posix_spawn_file_actions_adddup2(&actions_, stdin_fd, 0)) != 0) return err;
    if ((err = posix_spawn_file_actions_adddup2(&actions_, stdout_fd, 1)) != 0) return err;
    if ((err = posix_spawn_file_actions_adddup2(&actions_, stderr_fd, 2)) != 0) return err;
    // Descriptors that other threads opened without close-on-exec must not leak.
    if ((err = posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) != 0) return err;
    if (cwd && (err = posix_spawn_file_actions_addchdir_np(&actions_, cwd->c_str())) != 0) return err;
    return 0;
  }

  int spawn(pid_t& pid, const std::string& program, const std::vector<std::string>& args,
            char* const* envp) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return posix_spawnp(&pid, program.c_str(), &actions_, &attr_, argv.data(), envp);
  }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<std::size_t> PipeReader::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail_os(errno);
  }
}

void PipeReader::close() { close_fd(fd_); }

PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<> PipeWriter::write_all(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return fail_os(EPIPE);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

void PipeWriter::close() { close_fd(fd_); }

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const ProcessOptions& options) {
  ignore_sigpipe_once();
  if (any_nul(options.program, options.args) || (options.cwd && options.cwd->find('\0') != std::string::npos)) {
    return fail_os(EINVAL);
  }
  auto in = make_pipe();
  if (!in) return std::unexpected(in.error());
  auto out = make_pipe();
  if (!out) {
    close_fd(in->read), close_fd(in->write);
    return std::unexpected(out.error());
  }
  auto err = make_pipe();
  if (!err) {
    close_fd(in->read), close_fd(in->write), close_fd(out->read), close_fd(out->write);
    return std::unexpected(err.error());
  }
  std::vector<std::string> env = environment_of(options);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnAttributes spawn;
  pid_t pid = -1;
  int code = spawn.set_up(in->read, out->write, err->write, options.cwd);
  if (code == 0) code = spawn.spawn(pid, options.program, options.args, envp.data());
  close_fd(in->read), close_fd(out->write), close_fd(err->write);
  if (code != 0) {
    close_fd(in->write), close_fd(out->read), close_fd(err->read);
    return fail_os(code);
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess(pid));
  child->stdin_ = PipeWriter(in->write);
  child->stdout_ = PipeReader(out->read);
  child->stderr_ = PipeReader(err->read);
  return child;
}

ChildProcess::~ChildProcess() = default;

Result<ExitStatus> ChildProcess::wait() {
  // Wait without reaping, so that kill() can still tell the process id is ours.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return fail_os(errno);
  }
  std::lock_guard lock(mutex_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return fail_os(errno);
  }
  reaped_ = true;
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

Result<> ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (reaped_) return {};
  // The child leads its own session and process group; its own children go too.
  if (::kill(-pid_, SIGKILL) != 0 && ::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail_os(errno);
  return {};
}

Result<std::pair<Bytes, Bytes>> read_to_end(PipeReader& out, PipeReader& err) {
  std::pair<Bytes, Bytes> collected;
  pollfd fds[2] = {{out.native(), POLLIN, 0}, {err.native(), POLLIN, 0}};
  Bytes* sinks[2] = {&collected.first, &collected.second};
  PipeReader* readers[2] = {&out, &err};
  std::uint8_t buffer[8192];
  int open = (fds[0].fd >= 0) + (fds[1].fd >= 0);
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      auto n = readers[i]->read(buffer);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
      } else {
        sinks[i]->insert(sinks[i]->end(), buffer, buffer + *n);
      }
    }
  }
  return collected;
}

Result<> start_detached(const std::string& program, const std::vector<std::string>& args) {
  ignore_sigpipe_once();
  if (any_nul(program, args)) return fail_os(EINVAL);
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return fail_os(errno);
  SpawnAttributes spawn;
  pid_t pid = -1;
  int code = spawn.set_up(null_fd, null_fd, null_fd, std::nullopt);
  if (code == 0) code = spawn.spawn(pid, program, args, environ);
  close_fd(null_fd);
  if (code != 0) return fail_os(code);
  // Reaps it when it ends, so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace bw::platform
