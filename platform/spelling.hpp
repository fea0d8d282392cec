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

// Loading the dictionaries holds up the UI thread, so a web view starts
// checking once a page has loaded that the shell does not serve itself (the
// hosted application, or the offline page standing in for it), or its second
// page of any kind: the start page hands over while it loads, and the
// dictionaries would hold up the next page. `own_pages_before` counts the
// shell's own pages that finished loading before the one at `url`.
[[nodiscard]] bool spelling_starts_after(std::string_view url, std::span<const std::string> own_schemes,
                                         int own_pages_before);

}  // namespace bw::platform
