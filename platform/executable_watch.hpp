#pragma once
// The running program's own executable: noticing that a package upgrade put a
// new one in its place, and starting that new one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace bw::platform {

// UI thread only. Destroying stops watching.
class ExecutableWatch {
 public:
  virtual ~ExecutableWatch() = default;
  // The executable's path when the watch began (the running image's own path
  // names a deleted file once it is replaced).
  virtual const std::string& path() const = 0;
};

// Calls `replaced` on the UI loop, once, when another file has taken the
// running executable's place (a package manager writes the new one beside it
// and renames it over the old), or it was written anew in place. Costs
// nothing while nothing changes: the system's file notification, no poll.
// Null when the system cannot watch.
[[nodiscard]] std::unique_ptr<ExecutableWatch> watch_executable(std::function<void()> replaced);
// The same for the file at `path`.
[[nodiscard]] std::unique_ptr<ExecutableWatch> watch_replacement(const std::string& path,
                                                                 std::function<void()> replaced);

// Starts `path` with `args` as a process of its own (not a child that this
// process waits for), in this process's environment and working folder.
[[nodiscard]] Result<> start_program(const std::string& path, const std::vector<std::string>& args);

}  // namespace bw::platform
