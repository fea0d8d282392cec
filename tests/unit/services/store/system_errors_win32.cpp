#include <windows.h>

#include "base/result.hpp"
#include "system_errors.hpp"

namespace bw::services::store::testing {

std::string missing_file_error() { return os_error_text(ERROR_FILE_NOT_FOUND); }
std::string not_a_folder_error() { return os_error_text(ERROR_DIRECTORY); }
std::string is_a_folder_error() { return os_error_text(ERROR_DIRECTORY_NOT_SUPPORTED); }
std::string root_folder() { return "C:\\"; }

}  // namespace bw::services::store::testing
