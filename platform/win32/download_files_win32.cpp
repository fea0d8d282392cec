// Claiming download names with the Windows file calls: CREATE_NEW refuses any
// existing entry, a link (dangling or not) included.
#include <windows.h>

#include <filesystem>

#include "base/wide.hpp"
#include "platform/downloads.hpp"

namespace bw::platform {
namespace {

// More attempts than anyone keeps copies of one file; past them the download fails.
constexpr unsigned kMaxAttempts = 10000;

struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

bool identify(HANDLE file, FileIdentity& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  out.volume = info.dwVolumeSerialNumber;
  out.index = std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

}  // namespace

Result<ClaimedFile> claim_download_file(const std::string& folder, std::string_view suggested) {
  const std::filesystem::path base(widen(folder));
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  std::string name = safe_download_name(suggested);
  for (unsigned attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const std::filesystem::path path = base / widen(numbered_download_name(name, attempt));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
      return fail_os(static_cast<int>(err));
    }
    FileIdentity identity;
    const bool known = identify(file, identity);
    const DWORD err = GetLastError();
    CloseHandle(file);
    if (!known) {
      DeleteFileW(path.c_str());
      return fail_os(static_cast<int>(err));
    }
    return ClaimedFile{narrow(path.native()), identity.volume, identity.index};
  }
  return fail("every name for " + name + " is taken");
}

void release_claimed_file(const ClaimedFile& file) {
  // The entry itself, not what a link there leads to; opened for deletion so
  // that the file compared is the file removed.
  HANDLE handle = CreateFileW(widen(file.path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  FileIdentity identity;
  if (identify(handle, identity) && identity.volume == file.device && identity.index == file.inode) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose);
  }
  CloseHandle(handle);
}

}  // namespace bw::platform
