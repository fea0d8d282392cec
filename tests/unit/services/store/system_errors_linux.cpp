/*
 * Fixes the Linux wording as literals, error number included, so the tests compare against text no
 * system call supplies.
 */
#include "system_errors.hpp"

namespace bw::services::store::testing {

std::string missing_file_error() { return "No such file or directory (os error 2)"; }
std::string not_a_folder_error() { return "Not a directory (os error 20)"; }
std::string is_a_folder_error() { return "Is a directory (os error 21)"; }
std::string root_folder() { return "/"; }

}  // namespace bw::services::store::testing
