// Child processes on Linux. A child that the shell runs (`ChildProcess`) is
// forked and made ready by hand, because it must die with the shell even when
// the shell is killed outright: the kernel sends it SIGKILL when the thread that
// forked it ends (PR_SET_PDEATHSIG), and the shell forks only from threads that
// live as long as the process (the UI thread and the worker pool). A detached
// program, which outlives the shell on purpose, is started with posix_spawn.
// Either way every descriptor of this process is closed in the child and the
// child leads a session of its own; SIGKILL to its process group stops it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

void close_fd(NativePipe& fd) {
  if (fd >= 0) ::close(static_cast<int>(fd));
  fd = kNoPipe;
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

// The files a program name stands for, in the order execvp tries them: the name
// itself when it holds a slash, else the name in each folder of PATH (an empty
// entry is the current folder).
std::vector<std::string> program_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  std::vector<std::string> out;
  if (program.empty()) return out;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/bin:/usr/bin";
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = folders.find(':', begin);
    std::string folder = folders.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    out.push_back((folder.empty() ? std::string(".") : folder) + "/" + program);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return out;
}

// Everything the forked child needs, prepared before the fork: after it only
// async-signal-safe calls are made, with no allocation.
struct ForkPlan {
  std::vector<std::string> candidates;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* cwd = nullptr;
  int stdio[3] = {-1, -1, -1};
  int report = -1;  // the write end of the pipe that carries a failure's errno
  pid_t parent = 0;
};

[[noreturn]] void report_and_exit(int report, int code) {
  while (::write(report, &code, sizeof code) < 0 && errno == EINTR) {
  }
  _exit(127);
}

[[noreturn]] void run_child(const ForkPlan& plan) {
  // Every handler of the shell goes back to its default, then signals flow again.
  for (int s = 1; s < NSIG; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(s, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (setsid() < 0) report_and_exit(plan.report, errno);
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(plan.report, errno);
  // The shell may have ended before the line above took effect.
  if (getppid() != plan.parent) _exit(127);
  for (int i = 0; i < 3; ++i) {
    if (plan.stdio[i] == i) {
      if (fcntl(i, F_SETFD, 0) != 0) report_and_exit(plan.report, errno);
    } else if (dup2(plan.stdio[i], i) < 0) {
      report_and_exit(plan.report, errno);
    }
  }
  // Descriptors that other threads opened without close-on-exec must not leak;
  // the report pipe closes itself at exec.
  if (plan.report > 3) close_range(3, static_cast<unsigned>(plan.report - 1), 0);
  close_range(static_cast<unsigned>(plan.report + 1), UINT_MAX, 0);
  if (plan.cwd && chdir(plan.cwd) != 0) report_and_exit(plan.report, errno);
  int failure = ENOENT;
  bool denied = false;
  for (const std::string& file : plan.candidates) {
    execve(file.c_str(), plan.argv.data(), plan.envp.data());
    // As execvp: a missing file or folder tries the next one, a file that may
    // not be run is remembered, anything else stops the search.
    if (errno == EACCES) denied = true;
    else if (errno != ENOENT && errno != ENOTDIR) {
      failure = errno;
      denied = false;
      break;
    }
  }
  report_and_exit(plan.report, denied ? EACCES : failure);
}

// Forks the child of `plan` with every signal blocked around the fork (no
// handler of the shell may run in the child before it has reset them); answers
// its pid, or the errno of the step that failed in the child.
Result<pid_t> fork_child(ForkPlan& plan) {
  Pipe report = BW_TRY(make_pipe());
  plan.report = report.write;
  plan.parent = getpid();
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = fork();
  if (pid == 0) run_child(plan);
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close_fd(report.write);
  if (pid < 0) {
    close_fd(report.read);
    return fail_os(fork_errno);
  }
  int code = 0;
  ssize_t n;
  while ((n = ::read(report.read, &code, sizeof code)) < 0 && errno == EINTR) {
  }
  close_fd(report.read);
  if (n == static_cast<ssize_t>(sizeof code)) {
    // It never became the program: reap it here.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail_os(code);
  }
  return pid;
}

}  // namespace

// The child's process id, reaped under `mutex`, so kill() never signals an id
// that has been reused.
struct ChildProcess::Native {
  explicit Native(pid_t id) : pid(id) {}
  const pid_t pid;
  std::mutex mutex;  // guards reaped, group_gone and the signalling of pid
  bool reaped = false;
  bool group_gone = false;  // reaped, and the group had no member left
};

ChildProcess::ChildProcess(std::uint32_t pid, std::unique_ptr<Native> native)
    : pid_(pid), native_(std::move(native)) {}

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    close();
    pipe_ = std::exchange(other.pipe_, kNoPipe);
  }
  return *this;
}

Result<std::size_t> PipeReader::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(pipe_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail_os(errno);
  }
}

void PipeReader::close() { close_fd(pipe_); }

PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
  if (this != &other) {
    close();
    pipe_ = std::exchange(other.pipe_, kNoPipe);
  }
  return *this;
}

Result<> PipeWriter::write_all(std::span<const std::uint8_t> bytes) {
  if (pipe_ < 0) return fail_os(EPIPE);
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(pipe_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

void PipeWriter::close() { close_fd(pipe_); }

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
  std::vector<std::string> args;
  args.push_back(options.program);
  args.insert(args.end(), options.args.begin(), options.args.end());
  ForkPlan plan;
  plan.candidates = program_candidates(options.program);
  for (std::string& a : args) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  for (std::string& e : env) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  if (options.cwd) plan.cwd = options.cwd->c_str();
  plan.stdio[0] = in->read, plan.stdio[1] = out->write, plan.stdio[2] = err->write;

  auto pid = fork_child(plan);
  close_fd(in->read), close_fd(out->write), close_fd(err->write);
  if (!pid) {
    close_fd(in->write), close_fd(out->read), close_fd(err->read);
    return std::unexpected(pid.error());
  }
  std::unique_ptr<ChildProcess> child(
      new ChildProcess(static_cast<std::uint32_t>(*pid), std::make_unique<Native>(*pid)));
  child->stdin_ = PipeWriter(in->write);
  child->stdout_ = PipeReader(out->read);
  child->stderr_ = PipeReader(err->read);
  return child;
}

ChildProcess::~ChildProcess() = default;

Result<ExitStatus> ChildProcess::wait() {
  // Wait without reaping, so that kill() can still tell the process id is ours.
  siginfo_t info{};
  Native& child = *native_;
  while (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return fail_os(errno);
  }
  std::lock_guard lock(child.mutex);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) return fail_os(errno);
  }
  child.reaped = true;
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

Result<> ChildProcess::kill() {
  Native& child = *native_;
  std::lock_guard lock(child.mutex);
  if (child.group_gone) return {};
  // The child leads its own session and process group, and its own children
  // go too. The group outlives a leader that has ended and been reaped while a
  // descendant still runs (`sh -c 'server &'`), and while it has members its id
  // cannot be given to another process.
  if (::kill(-child.pid, SIGKILL) == 0) return {};
  if (errno != ESRCH) return fail_os(errno);
  child.group_gone = child.reaped;
  return {};
}

Result<std::pair<Bytes, Bytes>> read_to_end(PipeReader& out, PipeReader& err) {
  std::pair<Bytes, Bytes> collected;
  pollfd fds[2] = {{static_cast<int>(out.native()), POLLIN, 0}, {static_cast<int>(err.native()), POLLIN, 0}};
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
      const std::size_t n = BW_TRY(readers[i]->read(buffer));
      if (n == 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
      } else {
        sinks[i]->insert(sinks[i]->end(), buffer, buffer + n);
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
