// The store's file on Windows. The replacement is a write to a new file in the
// same folder, flushed to the disk, then moved over the old name with
// MoveFileExW, which NTFS carries out as one step; MOVEFILE_WRITE_THROUGH makes
// the call return only once the move itself is on the disk, which the folder
// sync does on Linux.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/wide.hpp"
#include "services/store/store_file.hpp"
#include "services/store/store_folder.hpp"

namespace bw::services::store {
namespace {

// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64's headers lack: a folder
// where a file is wanted.
constexpr DWORD kFolderNotFile = 336;

std::unexpected<Error> fail_last() { return fail_os(static_cast<int>(GetLastError())); }

// Closes a handle on every path out of a function.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  [[nodiscard]] bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  [[nodiscard]] HANDLE get() const { return h_; }
  // Closes now and reports the error that closing may carry.
  [[nodiscard]] DWORD close() {
    HANDLE h = std::exchange(h_, INVALID_HANDLE_VALUE);
    return CloseHandle(h) ? ERROR_SUCCESS : GetLastError();
  }

 private:
  HANDLE h_;
};

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The absolute form of `path` ("C:\...", "\\server\share\...", "\\?\...").
Result<std::wstring> full_path(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return fail_last();
  std::wstring out(size, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), size, out.data(), nullptr);
  if (n == 0 || n >= size) return fail_last();
  out.resize(n);
  return out;
}

// Creates `folder` and the folders above it that are missing.
DWORD create_folders(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return ERROR_SUCCESS;
  DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS) return is_folder(folder) ? ERROR_SUCCESS : ERROR_DIRECTORY;
  if (err != ERROR_PATH_NOT_FOUND) return err;
  const auto cut = folder.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0) return err;
  if (DWORD above = create_folders(folder.substr(0, cut)); above != ERROR_SUCCESS) return above;
  if (CreateDirectoryW(folder.c_str(), nullptr)) return ERROR_SUCCESS;
  err = GetLastError();
  return err == ERROR_ALREADY_EXISTS && is_folder(folder) ? ERROR_SUCCESS : err;
}

// The file that a symbolic link at `path` leads to, or `path` itself when it is
// no link or a dangling one (which is then replaced itself, as on Linux).
std::wstring link_target(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  const DWORD size = GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) return path;
  std::wstring out(size, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(file.get(), out.data(), size, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= size) return path;
  out.resize(n);
  return out;
}

DWORD write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  const std::wstring wide = widen(path);
  if (is_folder(wide)) return fail_os(kFolderNotFile);
  // Others may read, write or rename the file meanwhile, as on Linux.
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fail_last();
  std::string content;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size)) content.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[64 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return fail_last();
    if (n == 0) break;
    content.append(buf, n);
  }
  return content;
}

Result<void> replace_file(const std::string& requested, std::string_view bytes) {
  auto absolute = BW_TRY(full_path(link_target(widen(requested))));
  const std::wstring& path = absolute;
  const auto cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut + 1 == path.size()) return fail_os(kFolderNotFile);
  // The folder keeps its separator when it is a drive's root ("C:\").
  const bool at_root = cut == 0 || path[cut - 1] == L':';
  const std::wstring folder = path.substr(0, at_root ? cut + 1 : cut);
  if (!is_folder(folder)) {
    if (DWORD err = create_folders(folder); err != ERROR_SUCCESS) return fail_os(static_cast<int>(err));
  }
  if (is_folder(path)) return fail_os(kFolderNotFile);

  const std::string name = narrow(std::wstring_view(path).substr(cut + 1));
  std::wstring temp;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int attempt = 0; created == INVALID_HANDLE_VALUE && attempt < 16; ++attempt) {
    temp = folder + (is_separator(folder.back()) ? L"" : L"\\") + widen(temporary_name(name));
    // Nobody else may open the temporary file while it is written; it inherits
    // the folder's permissions, as any new file there would.
    created = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return fail_last();
  }
  if (created == INVALID_HANDLE_VALUE) return fail_os(ERROR_FILE_EXISTS);
  Handle file(created);
  auto abandon = [&](DWORD err) {
    DeleteFileW(temp.c_str());
    return fail_os(static_cast<int>(err));
  };
  if (DWORD err = write_all(file.get(), bytes); err != ERROR_SUCCESS) return abandon(err);
  if (!FlushFileBuffers(file.get())) return abandon(GetLastError());
  if (DWORD err = file.close(); err != ERROR_SUCCESS) return abandon(err);
  if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return abandon(GetLastError());
  }
  return {};
}

namespace {

// The path of a confined file, once no name on its way is a reparse point (a
// symbolic link or a junction, which would lead anywhere); a missing name ends
// the check, since nothing after it exists to lead out. Checked, not held: a
// link made between this check and the open is followed.
Result<std::string> checked_path(const ConfinedPath& where) {
  std::wstring path = widen(where.folder);
  for (const std::string& name : where.names) {
    if (path.empty() || !is_separator(path.back())) path += L'\\';
    path += widen(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) break;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fail(std::string(kOutsideRefusal));
  }
  return joined_path(where, platform::PathFlavour::Windows);
}

}  // namespace

Result<void> check_confined(const ConfinedPath& where) {
  BW_TRY(checked_path(where));
  return {};
}

Result<std::string> read_confined(const ConfinedPath& where) {
  auto path = BW_TRY(checked_path(where));
  return read_file(path);
}

Result<void> replace_confined(const ConfinedPath& where, std::string_view bytes) {
  auto path = BW_TRY(checked_path(where));
  return replace_file(path, bytes);
}

}  // namespace bw::services::store
