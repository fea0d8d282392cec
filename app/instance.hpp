#pragma once
// The session-bus name that one running shell holds for its profile folder.
#include <string>
#include <string_view>

namespace bw::app {

// The identifier followed by an element made from the profile folder, so that
// shells with different profiles (other users' homes, other data folders) run
// side by side while two with the same profile never do.
[[nodiscard]] std::string instance_bus_name(std::string_view identifier, std::string_view profile_dir);

}  // namespace bw::app
