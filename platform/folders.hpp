#pragma once
// The user's standard folders, the program's own folder and the current folder,
// as the operating system reports them, and the path syntax the system uses.
// Nothing here creates a folder.
#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace bw::platform {

// The path syntax of a system: Windows (drive, UNC, device and verbatim prefixes,
// "\" and "/" as separators) or POSIX ("/" alone, no prefixes).
enum class PathFlavour { Windows, Posix };

// The syntax of the running system.
[[nodiscard]] PathFlavour system_path_flavour();

// The base directories pages name by number. The numbers are part of the page
// protocol and never change.
enum class BaseDirectory : std::uint16_t {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
};

inline constexpr std::uint16_t kFirstBaseDirectory = 1;
inline constexpr std::uint16_t kLastBaseDirectory = 23;

// Where the folders are. Implementations read the system's settings on every call
// (they may change while the program runs) and are safe to call from any thread.
class FolderSource {
 public:
  virtual ~FolderSource() = default;

  // The folder behind `dir`, or an error (for logs only) when the system has no
  // such folder or its lookup failed. For the application's own folders, AppConfig
  // to AppLog, this is the folder that the application identifier goes under: the
  // caller appends the identifier (and "logs" for AppLog).
  [[nodiscard]] virtual Result<std::string> base_folder(BaseDirectory dir) const = 0;

  // The process's current working directory; the error is the system's text.
  [[nodiscard]] virtual Result<std::string> current_dir() const = 0;
};

// The running system's folders. Lives for the whole process; any thread.
[[nodiscard]] const FolderSource& system_folders();

}  // namespace bw::platform
