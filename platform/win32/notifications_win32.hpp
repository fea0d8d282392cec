#pragma once
// The Windows toast call behind the notifier.
#include <string>

#include "base/result.hpp"

namespace bw::platform::win32 {

// Any thread. Hands the toast `document` to the system's notification centre
// under `app_identity` (an AppUserModelID), or fails with the reason it could
// not be shown.
[[nodiscard]] Result<> show_toast(const std::string& document, const std::string& app_identity);

}  // namespace bw::platform::win32
