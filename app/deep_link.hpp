#pragma once
// Deep links: the one address the shell can be started with, mapped to the page
// of the hosted application that it stands for. Plain code on purpose: the
// argument comes from whatever program opened the link.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace bw::app {

// Longer arguments are refused before they are parsed.
inline constexpr std::size_t kLongestDeepLink = 8192;

// `argument` is either the hosted application's address with its scheme
// replaced by `link_scheme` ("brindlewax://app.brindlewax.com/docs/42" stands
// for "https://app.brindlewax.com/docs/42"), or an address on the hosted
// origin itself. Answers the hosted address, serialized, with exactly the
// origin of `hosted_url` and no user name or password; or fails with one line
// that names what is wrong (it never repeats the argument).
[[nodiscard]] Result<std::string> deep_link_address(std::string_view argument, std::string_view link_scheme,
                                                    std::string_view hosted_url);

// The start page's own address with the part of `hosted_address` after its
// origin (path, query and fragment) for the page to hand over to, as the query
// parameter "open".
[[nodiscard]] std::string start_page_with_deep_link(std::string_view start_page, std::string_view hosted_address);

}  // namespace bw::app
