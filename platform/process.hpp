#pragma once
// Child processes with their standard streams on pipes: started from an argument
// vector (never through a command interpreter), waited for, killed.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/http.hpp"
#include "base/result.hpp"

namespace bw::platform {

// The read end of a pipe. Move-only; closes the end when destroyed.
class PipeReader {
 public:
  PipeReader() = default;
  explicit PipeReader(int fd) : fd_(fd) {}
  PipeReader(PipeReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PipeReader& operator=(PipeReader&& other) noexcept;
  ~PipeReader() { close(); }

  // Blocks until some bytes arrive; 0 at end of file. An interrupted read is
  // retried. The error is the system's text.
  [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> buffer);
  void close();
  [[nodiscard]] int native() const { return fd_; }

 private:
  int fd_ = -1;
};

// The write end of a pipe. Move-only; closes the end when destroyed.
class PipeWriter {
 public:
  PipeWriter() = default;
  explicit PipeWriter(int fd) : fd_(fd) {}
  PipeWriter(PipeWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PipeWriter& operator=(PipeWriter&& other) noexcept;
  ~PipeWriter() { close(); }

  // Blocks until every byte is written (a full pipe blocks). A reader that has
  // gone fails with "Broken pipe (os error 32)"; the process is not signalled.
  [[nodiscard]] Result<> write_all(std::span<const std::uint8_t> bytes);
  void close();
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct ProcessOptions {
  std::string program;  // a path, or a name looked up on PATH
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  bool clear_environment = false;                          // start from an empty environment
  std::vector<std::pair<std::string, std::string>> env;    // added or replaced
};

// How a child ended: an exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
};

// A started child. The pipe ends are taken once each; wait() and kill() may be
// called from different threads at once: the child is reaped under `mutex_`,
// so kill() never signals a process id that has been reused.
class ChildProcess {
 public:
  // Starts the child with its standard input, output and error on new pipes, in
  // a session of its own (no controlling terminal), with no other descriptor of
  // this process. The child is killed when the calling thread ends, and so with
  // the process however it ends: call from a thread that lives as long as the
  // process. A program that cannot be run (not found, not executable, a failed
  // exec) fails here. The error is the system's text.
  [[nodiscard]] static Result<std::unique_ptr<ChildProcess>> start(const ProcessOptions& options);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  [[nodiscard]] PipeReader take_stdout() { return std::move(stdout_); }
  [[nodiscard]] PipeReader take_stderr() { return std::move(stderr_); }
  [[nodiscard]] PipeWriter take_stdin() { return std::move(stdin_); }

  // Blocks until the child has ended, then reaps it. Call once.
  [[nodiscard]] Result<ExitStatus> wait();
  // Kills the child and its process group (its session) with SIGKILL, also
  // after the child itself has ended while other members still run; nothing
  // happens once the group is known to be empty.
  [[nodiscard]] Result<> kill();

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}

  int pid_;
  std::mutex mutex_;  // guards reaped_, group_gone_ and the signalling of pid_
  bool reaped_ = false;
  bool group_gone_ = false;  // reaped, and the group had no member left
  PipeReader stdout_, stderr_;
  PipeWriter stdin_;
};

// Reads both pipes to their end at once (a child blocked on one cannot stall the
// other) and answers what each held.
[[nodiscard]] Result<std::pair<Bytes, Bytes>> read_to_end(PipeReader& out, PipeReader& err);

// Starts `program` (looked up on PATH) with `args` in a session of its own and
// lets it run on; it is reaped when it ends, so it leaves no zombie.
[[nodiscard]] Result<> start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace bw::platform
