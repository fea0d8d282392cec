/*
 * Answers with fixed texts that end in the errno value, ENOENT 2 and ENOTDIR 20.
 */
#include "system_errors.hpp"

namespace bw::services::store::testing {

std::string missing_file_error() { return "No such file or directory (os error 2)"; }
std::string not_a_folder_error() { return "Not a directory (os error 20)"; }

}  // namespace bw::services::store::testing
