/*
 * Maps ICU's data archive from the program's own folder into memory and registers it with ICU.
 * load_unicode_data() runs map_archive() once and keeps its result, success or failure, for later
 * callers.
 */
#include <windows.h>
#include <unicode/udata.h>
#include <unicode/utypes.h>

#include <mutex>
#include <string>

#include "base/unicode_data.hpp"
#include "base/wide.hpp"

namespace bw {
namespace {

// The folder of the running program, with its trailing separator.
Result<std::wstring> program_folder() {
  auto path = BW_TRY(program_file());
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// The archive stays mapped for the life of the process: ICU keeps pointers into it.
Result<> map_archive() {
  auto folder = BW_TRY(program_folder());
  const std::wstring path = folder + L"" U_ICUDATA_NAME ".dat";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail_os(static_cast<int>(GetLastError()));
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // Read before CloseHandle, which may overwrite the thread's last error.
  const DWORD mapping_error = GetLastError();
  CloseHandle(file);
  if (mapping == nullptr) return fail_os(static_cast<int>(mapping_error));
  const void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const DWORD view_error = GetLastError();
  // The mapped view keeps the mapping object alive, so both handles can be closed while the data
  // stays readable.
  CloseHandle(mapping);
  if (data == nullptr) return fail_os(static_cast<int>(view_error));
  UErrorCode status = U_ZERO_ERROR;
  udata_setCommonData(data, &status);
  if (U_FAILURE(status)) return fail(std::string("ICU refused its data archive: ") + u_errorName(status));
  return {};
}

}  // namespace

Result<> load_unicode_data() {
  // Initialising a function-local static is thread-safe: concurrent first callers wait for it, and
  // a failure is kept, not retried.
  static const Result<> loaded = map_archive();
  return loaded;
}

}  // namespace bw
