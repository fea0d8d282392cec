#pragma once
// Child processes with their standard streams on pipes: started from an argument
// vector (never through a command interpreter), waited for, killed.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/http.hpp"
#include "base/result.hpp"

namespace bw::platform {

// A pipe end as the system names it: a file descriptor on Linux, a HANDLE on
// Windows. -1 is no pipe on both (INVALID_HANDLE_VALUE is -1 as a number).
using NativePipe = std::intptr_t;
inline constexpr NativePipe kNoPipe = -1;

// The read end of a pipe. Move-only; closes the end when destroyed.
class PipeReader {
 public:
  PipeReader() = default;
  explicit PipeReader(NativePipe pipe) : pipe_(pipe) {}
  PipeReader(PipeReader&& other) noexcept : pipe_(std::exchange(other.pipe_, kNoPipe)) {}
  PipeReader& operator=(PipeReader&& other) noexcept;
  ~PipeReader() { close(); }

  // Blocks until some bytes arrive; 0 at end of file (on Windows also when the
  // last writer has gone). An interrupted read is retried. The error is the
  // system's text.
  [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> buffer);
  void close();
  [[nodiscard]] NativePipe native() const { return pipe_; }

 private:
  NativePipe pipe_ = kNoPipe;
};

// The write end of a pipe. Move-only; closes the end when destroyed.
class PipeWriter {
 public:
  PipeWriter() = default;
  explicit PipeWriter(NativePipe pipe) : pipe_(pipe) {}
  PipeWriter(PipeWriter&& other) noexcept : pipe_(std::exchange(other.pipe_, kNoPipe)) {}
  PipeWriter& operator=(PipeWriter&& other) noexcept;
  ~PipeWriter() { close(); }

  // Blocks until every byte is written (a full pipe blocks). A reader that has
  // gone fails with the system's text ("Broken pipe (os error 32)" on Linux,
  // "The pipe is being closed. (os error 232)" on Windows); the process is not
  // signalled.
  [[nodiscard]] Result<> write_all(std::span<const std::uint8_t> bytes);
  void close();

 private:
  NativePipe pipe_ = kNoPipe;
};

struct ProcessOptions {
  std::string program;  // a path, or a name looked up on PATH
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  bool clear_environment = false;                          // start from an empty environment
  std::vector<std::pair<std::string, std::string>> env;    // added or replaced
};

// How a child ended: an exit code, or the signal that ended it (Windows has no
// signals: a killed child ends with code 1).
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
};

// A started child. The pipe ends are taken once each; wait() and kill() may be
// called from different threads at once: the backend's state (`Native`) keeps
// the child's identity valid until both are done with it, so kill() never
// reaches a process id that has been reused.
class ChildProcess {
 public:
  // Starts the child with its standard input, output and error on new pipes and
  // no other descriptor or handle of this process.
  // Linux: in a session of its own (no controlling terminal); the child is
  // killed when the calling thread ends, and so with the process however it
  // ends: call from a thread that lives as long as the process.
  // Windows: with no console window, in a job object of its own that ends the
  // child and its descendants when this process ends or drops the child;
  // arguments are quoted by the C runtime's rules, and a batch file is refused
  // arguments that its command interpreter would read as commands.
  // A program that cannot be run (not found, not executable, a failed exec)
  // fails here. The error is the system's text.
  [[nodiscard]] static Result<std::unique_ptr<ChildProcess>> start(const ProcessOptions& options);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] std::uint32_t pid() const { return pid_; }
  [[nodiscard]] PipeReader take_stdout() { return std::move(stdout_); }
  [[nodiscard]] PipeReader take_stderr() { return std::move(stderr_); }
  [[nodiscard]] PipeWriter take_stdin() { return std::move(stdin_); }

  // Blocks until the child has ended, then reaps it. Call once.
  [[nodiscard]] Result<ExitStatus> wait();
  // Kills the child and its process group (Linux: its session, with SIGKILL;
  // Windows: its job, with exit code 1), also after the child itself has ended
  // while other members still run; nothing happens once the group is known to
  // be empty.
  [[nodiscard]] Result<> kill();

 private:
  struct Native;  // each backend's own: process id or handles, and their lock
  ChildProcess(std::uint32_t pid, std::unique_ptr<Native> native);

  std::uint32_t pid_;
  std::unique_ptr<Native> native_;
  PipeReader stdout_, stderr_;
  PipeWriter stdin_;
};

// Reads both pipes to their end at once (a child blocked on one cannot stall the
// other) and answers what each held.
[[nodiscard]] Result<std::pair<Bytes, Bytes>> read_to_end(PipeReader& out, PipeReader& err);

// Starts `program` (looked up on PATH) with `args` in a session of its own and
// lets it run on; it is reaped when it ends, so it leaves no zombie. On Windows
// it stays out of the shell's job objects.
[[nodiscard]] Result<> start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace bw::platform
