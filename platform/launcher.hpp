#pragma once
// Handing addresses to the desktop: the default handler for an address, the file
// manager for a folder, or a named program.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace bw::platform {

// Errors read "<text> (os error N)" with the system's error number, or the
// desktop's own text where no number fits. Any thread.
class Launcher {
 public:
  virtual ~Launcher() = default;

  // Opens `address` (a URI, or a file path) with the handler the user chose for it.
  [[nodiscard]] virtual Result<> open_default(std::string_view address) const = 0;
  // Shows the folder `path` in the file manager.
  [[nodiscard]] virtual Result<> show_folder(std::string_view path) const = 0;
  // Starts `program`, found on PATH, with `address` as its only argument.
  [[nodiscard]] virtual Result<> open_with(std::string_view program, std::string_view address) const = 0;
  // Whether `path` names a folder (links followed); a failed lookup answers false.
  [[nodiscard]] virtual bool is_folder(std::string_view path) const = 0;
};

// The running desktop's launcher. Lives for the whole process.
[[nodiscard]] const Launcher& system_launcher();

}  // namespace bw::platform
