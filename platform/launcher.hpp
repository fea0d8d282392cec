#pragma once
// Handing addresses to the desktop: the default handler for an address, the file
// manager for a folder, or a named program.
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace bw::platform {

// Errors read "<text> (os error N)" with the system's error number, or the
// desktop's own text where no number fits. Any thread. The desktop may take its
// time to answer (a handler started over the bus, a file manager that hangs), so
// the operations that talk to it answer through `done` and never block the
// caller; `done` runs once, on the UI thread.
class Launcher {
 public:
  using Done = std::function<void(Result<>)>;
  virtual ~Launcher() = default;

  // Opens `address` (a URI, or a file path) with the handler the user chose for it.
  virtual void open_default(std::string_view address, Done done) const = 0;
  // Shows the folder `path` in the file manager.
  virtual void show_folder(std::string_view path, Done done) const = 0;
  // Starts `program`, found on PATH, with `address` as its only argument; fails
  // when it cannot be run (not found, not executable, a failed exec).
  [[nodiscard]] virtual Result<> open_with(std::string_view program, std::string_view address) const = 0;
  // Whether `path` names a folder (links followed); a failed lookup answers false.
  [[nodiscard]] virtual bool is_folder(std::string_view path) const = 0;
};

// The running desktop's launcher. Lives for the whole process.
[[nodiscard]] const Launcher& system_launcher();

}  // namespace bw::platform
