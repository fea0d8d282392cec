/*
 * Asks the real system for its folders and checks the shape of the answers and how they relate,
 * since the actual paths differ between machines. Two tests change the process's environment or
 * current folder, and both put it back. Paths come back as UTF-8, so they are widened or narrowed
 * where they meet the wide Windows calls.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/wide.hpp"
#include "platform/folders.hpp"

namespace bw::platform {
namespace {

// Turns a failure into text that cannot pass as a drive path, so the check prints the system's
// message.
std::string folder(BaseDirectory dir) {
  auto f = system_folders().base_folder(dir);
  return f ? *f : "error: " + f.error().message;
}

bool is_absolute_windows_path(const std::string& path) {
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

// An environment variable set for one test and restored after it.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t buffer[32768];
    // On success the result is the length without the terminator; for a buffer that is too small
    // it is the size needed, hence the upper bound. 0 counts as not set.
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    had_ = n != 0 && n < 32768;
    if (had_) saved_.assign(buffer, n);
    SetEnvironmentVariableW(name, value.c_str());
  }
  // A null value deletes the variable. The name is kept as a pointer, so it must outlive this
  // object, as a literal does.
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? saved_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring saved_;
};

TEST(WindowsFolders, TheSystemUsesWindowsPaths) { EXPECT_EQ(system_path_flavour(), PathFlavour::Windows); }

TEST(WindowsFolders, EachBaseDirectoryIsAKnownFolderOrHasNone) {
  for (auto dir : {BaseDirectory::Audio, BaseDirectory::Cache, BaseDirectory::Config, BaseDirectory::Data,
                   BaseDirectory::LocalData, BaseDirectory::Document, BaseDirectory::Download,
                   BaseDirectory::Picture, BaseDirectory::Public, BaseDirectory::Video, BaseDirectory::Resource,
                   BaseDirectory::Temp, BaseDirectory::Desktop, BaseDirectory::Home, BaseDirectory::Template}) {
    EXPECT_TRUE(is_absolute_windows_path(folder(dir))) << static_cast<int>(dir) << ": " << folder(dir);
  }
  // The roaming and the local application data, each behind several codes.
  EXPECT_NE(folder(BaseDirectory::Config), folder(BaseDirectory::LocalData));
  for (auto dir : {BaseDirectory::Data, BaseDirectory::AppConfig, BaseDirectory::AppData})
    EXPECT_EQ(folder(dir), folder(BaseDirectory::Config)) << static_cast<int>(dir);
  for (auto dir : {BaseDirectory::Cache, BaseDirectory::AppLocalData, BaseDirectory::AppCache, BaseDirectory::AppLog})
    EXPECT_EQ(folder(dir), folder(BaseDirectory::LocalData)) << static_cast<int>(dir);
  // The added backslash stops a home such as C:\Users\a from matching C:\Users\ab.
  EXPECT_TRUE(folder(BaseDirectory::Config).starts_with(folder(BaseDirectory::Home) + "\\"));

  for (auto dir : {BaseDirectory::Executable, BaseDirectory::Font, BaseDirectory::Runtime})
    EXPECT_FALSE(system_folders().base_folder(dir)) << static_cast<int>(dir);
}

TEST(WindowsFolders, TheResourceFolderHoldsTheRunningProgram) {
  const auto resource = folder(BaseDirectory::Resource);
  // Widened first, because a narrow string would be read in the system's code page and not as
  // UTF-8.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(widen(resource)) / "unit_platform_win32.exe"))
      << resource;
}

// The temporary folder comes from TMP (then TEMP) on each call, with its
// trailing separator, as the system reports it.
TEST(WindowsFolders, TheTemporaryFolderFollowsTheEnvironment) {
  EXPECT_TRUE(folder(BaseDirectory::Temp).ends_with("\\")) << folder(BaseDirectory::Temp);
  // The one wide character E9 has to come back as the two bytes C3 A9, and the missing trailing
  // backslash is added.
  ScopedVariable tmp(L"TMP", L"C:\\elsewhere\\t\xE9mp");
  EXPECT_EQ(folder(BaseDirectory::Temp), "C:\\elsewhere\\t\xC3\xA9mp\\");
}

TEST(WindowsFolders, TheCurrentFolderIsReadOnEachCall) {
  wchar_t saved[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
  wchar_t temp[MAX_PATH + 1];
  ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
  // The temporary path already ends in a separator, so the name is appended directly.
  const std::wstring inner = std::wstring(temp) + L"bw-folders-\xE9t\xE9";
  // The result is not checked, as the folder may be left from an earlier run; entering it is what
  // must succeed.
  CreateDirectoryW(inner.c_str(), nullptr);
  ASSERT_TRUE(SetCurrentDirectoryW(inner.c_str()));
  auto current = system_folders().current_dir();
  // Windows does not remove a folder that is current, so the old one is restored first, and both
  // steps come before any check can end the test.
  SetCurrentDirectoryW(saved);
  RemoveDirectoryW(inner.c_str());
  ASSERT_TRUE(current) << current.error().message;
  EXPECT_EQ(*current, narrow(inner));
}

}  // namespace
}  // namespace bw::platform
