#pragma once
// The languages whose spelling a web view checks: the user's.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw::platform {

// The dictionaries that check the user's languages (user_languages()), in
// their order, from the names of the installed ones ("de_DE", "en_US"): a
// language takes its own dictionary, and else one of the same language,
// preferring the language's home country ("de" finds "de_DE", "pt" finds
// "pt_PT" before "pt_BR", "de_CH" finds "de_DE" when it is the only German
// one); English ("en_US" first) when no language finds one, and "en_US" even
// when no dictionary is installed at all. Each dictionary comes once.
[[nodiscard]] std::vector<std::string> spelling_dictionaries(std::span<const std::string> languages,
                                                             std::span<const std::string> installed);

// Loading the dictionaries holds up the UI thread, so a web view starts
// checking once a page has loaded that the shell does not serve itself (the
// hosted application, or the offline page standing in for it), or its second
// page of any kind: the start page hands over while it loads, and the
// dictionaries would hold up the next page. `own_pages_before` counts the
// shell's own pages that finished loading before the one at `url`.
[[nodiscard]] bool spelling_starts_after(std::string_view url, std::span<const std::string> own_schemes,
                                         int own_pages_before);

}  // namespace bw::platform
