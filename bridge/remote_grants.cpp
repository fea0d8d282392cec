/*
 * Turns the setting text into grants by cutting it into lines and each line into words, which stay
 * views into the setting until they are copied into a grant. A line with a single word fails the
 * whole parse, so no partial list comes back.
 */
#include "bridge/remote_grants.hpp"

#include <fmt/format.h>

#include "bridge/remote_grants_setting.hpp"

namespace bw::bridge {
namespace {

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  // Carriage return counts as space, so a line ending in "\r\n" leaves no stray character on its
  // last permission.
  constexpr std::string_view kSpace = " \t\r\f\v";
  while (true) {
    const auto begin = line.find_first_not_of(kSpace);
    if (begin == std::string_view::npos) break;
    line.remove_prefix(begin);
    const auto end = std::min(line.find_first_of(kSpace), line.size());
    out.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return out;
}

}  // namespace

Result<std::vector<CapabilityGrant>> parse_remote_grants(std::string_view setting) {
  std::vector<CapabilityGrant> grants;
  while (!setting.empty()) {
    const auto end = std::min(setting.find('\n'), setting.size());
    const std::vector<std::string_view> entry = words(setting.substr(0, end));
    // The last line may lack a newline; end is then the full size, and removing end + 1 would step
    // past the text.
    setting.remove_prefix(std::min(end + 1, setting.size()));
    if (entry.empty()) continue;
    if (entry.size() == 1) return fail(fmt::format("the remote grant for {} names no permission", entry[0]));
    CapabilityGrant grant;
    // Blank lines take no number, since it comes from the grants kept so far.
    grant.identifier = fmt::format("remote-{}", grants.size() + 1);
    grant.windows = {"main"};
    grant.local = false;
    grant.remote_urls = {std::string(entry[0])};
    for (std::size_t i = 1; i < entry.size(); ++i) grant.permissions.emplace_back(entry[i]);
    grants.push_back(std::move(grant));
  }
  return grants;
}

std::string_view remote_grants_setting() { return kRemoteGrantsSetting; }

}  // namespace bw::bridge
