#include <windows.h>

#include "base/result.hpp"
#include "system_errors.hpp"

namespace bw::services::store::testing {

std::string missing_file_error() { return os_error_text(ERROR_FILE_NOT_FOUND); }
std::string not_a_folder_error() { return os_error_text(ERROR_DIRECTORY); }
// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64's headers do not name.
std::string is_a_folder_error() { return os_error_text(336); }
std::string root_folder() { return "C:\\"; }

}  // namespace bw::services::store::testing
