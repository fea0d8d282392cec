#pragma once
// The languages whose spelling a web view checks: the user's, from the locale.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw::platform {

// Dictionary names ("en_US", "de") from the system's locale names in order of
// preference ("en_US.UTF-8", "en_US", "en", "C"): encodings and modifiers are
// dropped, "C" and "POSIX" are no language, and each name comes once.
[[nodiscard]] std::vector<std::string> spelling_languages(std::span<const std::string_view> locale_names);

}  // namespace bw::platform
