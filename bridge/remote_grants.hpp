#pragma once
// Grants to remote pages, written as a build setting: one entry per line, a URL
// pattern followed by the permissions or permission sets it is granted, each
// cited with its manifest key, separated by white space:
//
//   https://app.brindlewax.com/* notification:default core:app:allow-version
//
// Every entry serves the window "main" only. Pure functions, callable from any
// thread.
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/capability.hpp"

namespace bw::bridge {

// One capability per entry, named "remote-1", "remote-2", ... in order. Fails on
// an entry with no permission; the patterns and permission names are checked
// when the capability set is built from them.
[[nodiscard]] Result<std::vector<CapabilityGrant>> parse_remote_grants(std::string_view setting);

// The setting this program was built with (empty unless the build named some).
[[nodiscard]] std::string_view remote_grants_setting();

}  // namespace bw::bridge
