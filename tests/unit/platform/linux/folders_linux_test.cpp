// The Linux folder source under a controlled environment: a temporary home, XDG
// variables and a user-dirs.dirs file. The variables are restored afterwards.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/folders.hpp"
#include "services/path/base_directory.hpp"

namespace bw::services::path {
namespace {

namespace fs = std::filesystem;
using platform::BaseDirectory;

// SetUp clears and TearDown restores just these names, so a variable that a new test sets has to
// be listed here, or its value leaks into the tests that follow.
constexpr const char* kVariables[] = {"HOME",         "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                      "XDG_BIN_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};

// A temporary home with every variable above unset, put back as it was on exit.
class LinuxFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      // A null from getenv means unset and leaves no entry in saved_, while a variable set to ""
      // is saved as such. The value is copied before unsetenv, after which the pointer may no
      // longer be valid.
      if (const char* v = std::getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
    // TMPDIR is already unset at this point, so it has no say in where the home goes. mkdtemp
    // writes the real name over the six X's, which is why it gets the string's own buffer and why
    // tmpl is read only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "bw-home-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    setenv("HOME", home_.c_str(), 1);
  }

  void TearDown() override {
    for (const char* name : kVariables) {
      auto it = saved_.find(name);
      // Names without a saved entry were unset before the test and are unset again, not set to an
      // empty text.
      if (it != saved_.end()) setenv(name, it->second.c_str(), 1);
      else unsetenv(name);
    }
    // With an error code remove_all does not throw, so a folder that cannot be deleted does not
    // fail the test.
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // The caller names the configuration folder because XDG_CONFIG_HOME moves it: one test writes
  // below $HOME/.config, another below $HOME/cfg.
  void write_user_dirs(const fs::path& config, const std::string& text) {
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
  }

  Result<std::string> folder(BaseDirectory dir, std::optional<std::string_view> path = std::nullopt) {
    // The context is built anew for each lookup, so a test may change the environment between two
    // calls.
    return resolve_base_directory(system_path_context("com.kestrune.brindlewax"), dir, path);
  }

  std::map<std::string, std::string> saved_;
  std::string home_;
};

TEST_F(LinuxFolders, FollowTheXdgDefaultsUnderHome) {
  // Each line tries one reading rule: the later XDG_DOWNLOAD_DIR replaces $HOME/first, /srv/docs/
  // loses its slash, and \" inside the quotes becomes a plain quote. A relative path and
  // $HOMEWORK, which is not $HOME followed by a slash, leave their folders unknown.
  write_user_dirs(fs::path(home_) / ".config",
                  "# written by xdg-user-dirs-update\n"
                  "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                  "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                  "  XDG_DOWNLOAD_DIR = \"$HOME/first\"\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                  "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
                  "XDG_PUBLICSHARE_DIR=\"$HOME\"\n"
                  "XDG_VIDEOS_DIR=\"relative/Videos\"\n"
                  "XDG_TEMPLATES_DIR=\"$HOMEWORK/x\"\n"
                  "#XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  const std::string h = home_;
  const std::string id = "/com.kestrune.brindlewax";
  // Desktop has no live entry, only a commented one, and falls back to $HOME/Desktop; Video and
  // Template have unusable entries and fail instead. Runtime fails because XDG_RUNTIME_DIR is
  // unset.
  const std::map<BaseDirectory, Result<std::string>> expected = {
      {BaseDirectory::Audio, h + "/Musik"},
      {BaseDirectory::Cache, h + "/.cache"},
      {BaseDirectory::Config, h + "/.config"},
      {BaseDirectory::Data, h + "/.local/share"},
      {BaseDirectory::LocalData, h + "/.local/share"},
      {BaseDirectory::Document, "/srv/docs"},
      {BaseDirectory::Download, h + "/Downloads"},
      {BaseDirectory::Picture, h + "/My \"Pics\""},
      {BaseDirectory::Public, h},
      {BaseDirectory::Video, fail("unknown path")},
      {BaseDirectory::Temp, "/tmp"},
      {BaseDirectory::AppConfig, h + "/.config" + id},
      {BaseDirectory::AppData, h + "/.local/share" + id},
      {BaseDirectory::AppLocalData, h + "/.local/share" + id},
      {BaseDirectory::AppCache, h + "/.cache" + id},
      {BaseDirectory::AppLog, h + "/.local/share" + id + "/logs"},
      {BaseDirectory::Desktop, h + "/Desktop"},
      {BaseDirectory::Executable, h + "/.local/bin"},
      {BaseDirectory::Font, h + "/.local/share/fonts"},
      {BaseDirectory::Home, h},
      {BaseDirectory::Runtime, fail("unknown path")},
      {BaseDirectory::Template, fail("unknown path")},
  };
  for (const auto& [dir, want] : expected) EXPECT_EQ(folder(dir), want) << static_cast<int>(dir);

  // Resolving looks, it never creates.
  EXPECT_FALSE(fs::exists(h + "/.local"));
  // The .config folder is left out of these checks because write_user_dirs created it.
  EXPECT_FALSE(fs::exists(h + "/.cache"));
}

TEST_F(LinuxFolders, TakeUsableXdgVariablesAndIgnoreTheOthers) {
  const std::string h = home_;
  setenv("XDG_CONFIG_HOME", (h + "/cfg").c_str(), 1);
  // A relative path and, on the next line, an empty value count as unset: Data and Cache are
  // expected at their defaults below.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  setenv("XDG_CACHE_HOME", "", 1);
  setenv("XDG_BIN_HOME", "/opt/bin", 1);
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  setenv("TMPDIR", "/var/tmp", 1);
  // The user folders' file is looked up in the folder that XDG_CONFIG_HOME names, so Bureau is
  // found only if that variable was followed.
  write_user_dirs(h + "/cfg", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");

  EXPECT_EQ(folder(BaseDirectory::AppConfig, "a.json"), h + "/cfg/com.kestrune.brindlewax/a.json");
  EXPECT_EQ(folder(BaseDirectory::Desktop), h + "/Bureau");
  EXPECT_EQ(folder(BaseDirectory::Data), h + "/.local/share");
  EXPECT_EQ(folder(BaseDirectory::Cache), h + "/.cache");
  EXPECT_EQ(folder(BaseDirectory::Executable), "/opt/bin");
  EXPECT_EQ(folder(BaseDirectory::Runtime), "/run/user/1000");
  EXPECT_EQ(folder(BaseDirectory::Temp), "/var/tmp");

  // Read again on every call: a changed variable counts at once.
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(folder(BaseDirectory::AppData, "store.json"), "/data/com.kestrune.brindlewax/store.json");
}

TEST_F(LinuxFolders, FindTheRunningProgramsFolder) {
  auto resource = folder(BaseDirectory::Resource);
  ASSERT_TRUE(resource);
  EXPECT_TRUE(fs::is_regular_file(fs::path(*resource) / "unit_services_path")) << *resource;
  // An absolute path does not replace the base: its root becomes the component _root_, so the
  // result stays below the resource folder.
  EXPECT_EQ(folder(BaseDirectory::Resource, "/etc/passwd"), *resource + "/_root_/etc/passwd");
}

TEST_F(LinuxFolders, ReportTheCurrentFolderAndItsDisappearance) {
  const auto& folders = platform::system_folders();
  const fs::path before = fs::current_path();
  EXPECT_EQ(folders.current_dir(), before.string());

  const fs::path gone = fs::path(home_) / "gone";
  fs::create_directory(gone);
  // A folder can be removed while it is the working folder of a process; asking for its path then
  // fails with ENOENT, error 2. The answer is kept in cwd and compared only after the process,
  // whose working folder all tests share, is back in a folder that exists.
  ASSERT_EQ(chdir(gone.c_str()), 0);
  fs::remove(gone);
  auto cwd = folders.current_dir();
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_EQ(cwd, fail("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace bw::services::path
