// The folders of a Windows user: the known folders, the temporary folder and the
// program's folder, looked up again on each call, so a moved folder is seen
// without a restart.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "base/wide.hpp"
#include "platform/folders.hpp"

namespace bw::platform {
namespace {

// The user's known folder `id`, with default flags (no folder is created).
Result<std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::string folder = SUCCEEDED(result) && path != nullptr ? narrow(path) : std::string();
  CoTaskMemFree(path);  // also after a failure, where it may have been set
  if (FAILED(result)) {
    return fail_os(HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<int>(result));
  }
  return folder;
}

Result<std::string> program_folder() {
  const std::wstring path = BW_TRY(program_file());
  const auto separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return fail("program path has no folder: " + narrow(path));
  return narrow(std::wstring_view(path).substr(0, separator));
}

// The user's temporary folder as the system reports it, with its trailing
// separator: GetTempPath2W where the system has it (it gives SYSTEM processes a
// folder of their own), else GetTempPathW.
Result<std::string> temporary_folder() {
  using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  static const auto temp_path_2 = reinterpret_cast<GetTempPath2>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = temp_path_2 != nullptr ? temp_path_2(MAX_PATH + 1, buffer) : GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0) return fail_os(static_cast<int>(GetLastError()));
  // The longest answer is MAX_PATH + 1 characters with its terminator.
  return narrow(std::wstring_view(buffer, n));
}

class WindowsFolders final : public FolderSource {
 public:
  Result<std::string> base_folder(BaseDirectory dir) const override {
    switch (dir) {
      case BaseDirectory::Audio: return known_folder(FOLDERID_Music);
      case BaseDirectory::Cache:
      case BaseDirectory::LocalData:
      case BaseDirectory::AppLocalData:
      case BaseDirectory::AppCache:
      case BaseDirectory::AppLog: return known_folder(FOLDERID_LocalAppData);
      case BaseDirectory::Config:
      case BaseDirectory::Data:
      case BaseDirectory::AppConfig:
      case BaseDirectory::AppData: return known_folder(FOLDERID_RoamingAppData);
      case BaseDirectory::Document: return known_folder(FOLDERID_Documents);
      case BaseDirectory::Download: return known_folder(FOLDERID_Downloads);
      case BaseDirectory::Picture: return known_folder(FOLDERID_Pictures);
      case BaseDirectory::Public: return known_folder(FOLDERID_Public);
      case BaseDirectory::Video: return known_folder(FOLDERID_Videos);
      case BaseDirectory::Resource: return program_folder();
      case BaseDirectory::Temp: return temporary_folder();
      case BaseDirectory::Desktop: return known_folder(FOLDERID_Desktop);
      case BaseDirectory::Home: return known_folder(FOLDERID_Profile);
      case BaseDirectory::Template: return known_folder(FOLDERID_Templates);
      // Windows has no folder for these.
      case BaseDirectory::Executable: return fail("no executable folder on Windows");
      case BaseDirectory::Font: return fail("no user font folder on Windows");
      case BaseDirectory::Runtime: return fail("no runtime folder on Windows");
    }
    return fail("unknown base directory");
  }

  Result<std::string> current_dir() const override {
    for (DWORD size = MAX_PATH;;) {
      std::wstring buffer(size, L'\0');
      const DWORD n = GetCurrentDirectoryW(size, buffer.data());
      if (n == 0) return fail_os(static_cast<int>(GetLastError()));
      // Too small a buffer: the answer is the size needed, terminator included.
      if (n >= size) {
        size = n;
        continue;
      }
      buffer.resize(n);
      return narrow(buffer);
    }
  }
};

}  // namespace

PathFlavour system_path_flavour() { return PathFlavour::Windows; }

const FolderSource& system_folders() {
  static const WindowsFolders folders;
  return folders;
}

}  // namespace bw::platform
