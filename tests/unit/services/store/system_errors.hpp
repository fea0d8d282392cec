#pragma once
// The system's error texts that the store tests expect. Linux's are fixed here;
// Windows' are the system's own message for the code (Wine's wording differs).
#include <string>

namespace bw::services::store::testing {

std::string missing_file_error();  // the file does not exist
std::string not_a_folder_error();  // a file stands where a folder is needed
std::string is_a_folder_error();   // a folder stands where a file is needed
std::string root_folder();         // the file system's root

}  // namespace bw::services::store::testing
