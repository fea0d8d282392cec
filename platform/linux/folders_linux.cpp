// The folders of a Linux desktop: the XDG base directories from the environment,
// the user directories from "user-dirs.dirs", the program's folder from
// /proc/self/exe. Everything is read again on each call, so a changed setting
// takes effect without a restart.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.hpp"

namespace bw::platform {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The XDG rule: a variable that is unset, empty or not an absolute path counts
// as unset.
std::optional<std::string> absolute_env(const char* name) {
  auto v = env_value(name);
  if (!v || v->empty() || v->front() != '/') return std::nullopt;
  return v;
}

std::string child(std::string base, std::string_view name) {
  if (!base.ends_with('/')) base += '/';
  base += name;
  return base;
}

Result<std::string> home_folder() {
  if (auto home = absolute_env("HOME")) return *home;
  // Without a usable $HOME, the account database still knows the home folder.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  int err = 0;
  while ((err = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE) {
    buf.resize(buf.size() * 2);
  }
  if (err != 0) return fail_os(err);
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return fail("no home folder for this user");
  }
  return std::string(found->pw_dir);
}

// $`variable` when usable, otherwise `fallback` under the home folder.
Result<std::string> xdg_folder(const char* variable, std::string_view fallback) {
  if (auto v = absolute_env(variable)) return *v;
  auto home = home_folder();
  if (!home) return home;
  return child(*home, fallback);
}

Result<std::string> config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }
Result<std::string> data_home() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }
Result<std::string> cache_home() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// One line of user-dirs.dirs, `XDG_<key>_DIR="$HOME/Music"` or `..."/abs/path"`,
// written with shell quoting. Returns the folder, or nothing when the line is
// about another key or is not in that form.
std::optional<std::string> parse_user_dir_line(std::string_view line, std::string_view key,
                                               const std::string& home) {
  line = skip_blanks(line);
  std::string name = "XDG_" + std::string(key) + "_DIR";
  if (!line.starts_with(name)) return std::nullopt;
  line = skip_blanks(line.substr(name.size()));
  if (!line.starts_with('=')) return std::nullopt;
  line = skip_blanks(line.substr(1));
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);

  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      value += line[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      value += c;
    }
  }
  if (!closed) return std::nullopt;

  std::string folder;
  std::string_view v = value;
  if (v.starts_with("$HOME") && (v.size() == 5 || v[5] == '/')) {
    folder = home + std::string(v.substr(5));
  } else if (v.starts_with('/')) {
    folder = value;
  } else {
    return std::nullopt;
  }
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  return folder;
}

// The user directory `key` ("MUSIC", "DESKTOP", ...) from the user's
// user-dirs.dirs; the last line for a key wins, as when a shell reads the file.
Result<std::string> user_dir(std::string_view key) {
  auto home = home_folder();
  if (!home) return home;
  auto config = config_home();
  if (!config) return config;
  std::ifstream in(child(*config, "user-dirs.dirs"));
  std::optional<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    if (auto folder = parse_user_dir_line(line, key, *home)) found = std::move(folder);
  }
  if (found) return *found;
  if (key == "DESKTOP") return child(*home, "Desktop");
  return fail("no XDG_" + std::string(key) + "_DIR in user-dirs.dirs");
}

Result<std::string> program_folder() {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", target.data(), target.size());
    if (n < 0) return fail_os(errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  auto slash = target.rfind('/');
  if (slash == std::string::npos) return fail("program path is not absolute: " + target);
  return slash == 0 ? std::string("/") : target.substr(0, slash);
}

class LinuxFolders final : public FolderSource {
 public:
  Result<std::string> base_folder(BaseDirectory dir) const override {
    switch (dir) {
      case BaseDirectory::Audio: return user_dir("MUSIC");
      case BaseDirectory::Cache:
      case BaseDirectory::AppCache: return cache_home();
      case BaseDirectory::Config:
      case BaseDirectory::AppConfig: return config_home();
      case BaseDirectory::Data:
      case BaseDirectory::LocalData:
      case BaseDirectory::AppData:
      case BaseDirectory::AppLocalData:
      case BaseDirectory::AppLog: return data_home();
      case BaseDirectory::Document: return user_dir("DOCUMENTS");
      case BaseDirectory::Download: return user_dir("DOWNLOAD");
      case BaseDirectory::Picture: return user_dir("PICTURES");
      case BaseDirectory::Public: return user_dir("PUBLICSHARE");
      case BaseDirectory::Video: return user_dir("VIDEOS");
      case BaseDirectory::Resource: return program_folder();
      case BaseDirectory::Temp: {
        if (auto tmp = absolute_env("TMPDIR")) return *tmp;
        return std::string("/tmp");
      }
      case BaseDirectory::Desktop: return user_dir("DESKTOP");
      case BaseDirectory::Executable: return xdg_folder("XDG_BIN_HOME", ".local/bin");
      case BaseDirectory::Font: {
        auto data = data_home();
        if (!data) return data;
        return child(*data, "fonts");
      }
      case BaseDirectory::Home: return home_folder();
      case BaseDirectory::Runtime: {
        if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime;
        return fail("XDG_RUNTIME_DIR is not set");
      }
      case BaseDirectory::Template: return user_dir("TEMPLATES");
    }
    return fail("unknown base directory");
  }

  Result<std::string> current_dir() const override {
    std::string buf(256, '\0');
    for (;;) {
      if (getcwd(buf.data(), buf.size()) != nullptr) {
        buf.resize(buf.find('\0'));
        return buf;
      }
      if (errno != ERANGE) return fail_os(errno);
      buf.resize(buf.size() * 2);
    }
  }
};

}  // namespace

PathFlavour system_path_flavour() { return PathFlavour::Posix; }

const FolderSource& system_folders() {
  static const LinuxFolders folders;
  return folders;
}

}  // namespace bw::platform
