#pragma once
// The `shell` service: `open` hands an address to the desktop (the default
// handler, the file manager, or a named program), and its page script diverts
// new-window links to it; `execute`, `spawn`, `stdin_write` and `kill` run the
// programs that the capability set's program scope entries admit.
//
// Threads: `open` and `execute` are read on the worker pool (`execute` waits for
// its child on a thread of its own); `spawn`, `stdin_write` and `kill` run on the
// UI thread while the request is handled; every spawned child has two reader
// threads, a waiter and a delivery task (services/shell/output.hpp). The child
// table is guarded by `children_mutex_`, which is never held while a process is
// started, waited for or written to.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/capability.hpp"
#include "bridge/service.hpp"
#include "platform/launcher.hpp"
#include "platform/process.hpp"
#include "services/shell/regex.hpp"
#include "services/shell/scope.hpp"

namespace bw::services::shell {

// A child's standard input. Writes go out in the order they were asked for, on a
// thread that exists only while writes are waiting, so a child that does not
// read its input blocks nobody else.
class StdinWriter : public std::enable_shared_from_this<StdinWriter> {
 public:
  explicit StdinWriter(platform::PipeWriter pipe) : pipe_(std::move(pipe)) {}

  // Any thread. Answers null once every byte is written, or the write's error.
  void write(Bytes bytes, bridge::Resolver resolver);
  // Any thread. Closes the pipe once the write in progress, if any, has ended.
  void close();

 private:
  void run();

  std::mutex mutex_;  // guards everything below; pipe_ only while no writer runs
  std::deque<std::pair<Bytes, bridge::Resolver>> queue_;
  bool writing_ = false;
  bool closed_ = false;
  platform::PipeWriter pipe_;
};

struct ShellDeps {
  // The `shell` entry of the service settings, or null.
  Json settings;
  // Where the program scope entries come from; may be null (no entries).
  std::shared_ptr<const bridge::CapabilitySet> capabilities;
  // The packaging list of companion programs.
  std::optional<std::vector<std::string>> external_bin;
  // Resolves a leading base-directory variable of an entry's `cmd`.
  CommandResolver resolve_command;
  // The folder of the running program, for companion programs.
  Result<std::string> executable_dir = fail("current executable path has no parent");
  const platform::Launcher* launcher = &platform::system_launcher();
};

class ShellService final : public bridge::Service, public std::enable_shared_from_this<ShellService> {
 public:
  // Fails with "invalid regex <pattern>: <reason>" for a bad open pattern or
  // scope validator, and with the entry's text for a malformed scope entry.
  [[nodiscard]] static Result<std::shared_ptr<ShellService>> create(ShellDeps deps);
  ~ShellService() override;

  std::string_view name() const override { return "shell"; }
  std::string_view page_script() const override;
  std::span<const bridge::Command> commands() const override;
  // Exit: every child still in the table is killed.
  void on_run_event(const bridge::RunEvent& event) override;

  void open(const bridge::Args& args, bridge::Resolver resolver);
  void execute(const bridge::Args& args, bridge::Resolver resolver);
  Result<Json> spawn(const bridge::Args& args);
  void stdin_write(const bridge::Args& args, bridge::Resolver resolver);
  Result<> kill(const bridge::Args& args);

  // Any thread. Opens a link that the shell itself shows (an about dialog's
  // website) as a page's `open` would: only what the open pattern admits, with
  // the default handler; a refusal or failure is logged.
  void open_link(std::string_view address) const;

  // Empties the child table and kills every child in it, ignoring failures.
  void kill_all();
  [[nodiscard]] std::size_t child_count() const;

 private:
  struct Child {
    std::shared_ptr<platform::ChildProcess> process;
    std::shared_ptr<StdinWriter> input;  // "stdin" is a macro in some C libraries
    ~Child();
  };
  struct Launch;

  explicit ShellService(ShellDeps deps) : deps_(std::move(deps)) {}
  [[nodiscard]] Result<Launch> prepare(const bridge::Args& args) const;
  [[nodiscard]] std::vector<const ProgramEntry*> candidates(const bridge::Call& call) const;
  // Removes the child under `pid` if it is still `process` (ids are reused).
  void remove_child(std::uint32_t pid, const platform::ChildProcess* process);

  ShellDeps deps_;
  std::optional<Regex> open_pattern_;
  std::map<std::uint64_t, std::vector<ProgramEntry>> scoped_entries_;  // by scope id
  std::vector<ProgramEntry> global_entries_;

  mutable std::mutex children_mutex_;
  std::map<std::uint32_t, std::shared_ptr<Child>> children_;  // by process id
};

}  // namespace bw::services::shell
