#pragma once
// The shell's compiled-in permission data: one manifest per command family or
// service, and the capability that grants local pages of the window "main" their
// commands. The resolved grants are computed from these at start, never typed in.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/capability.hpp"

namespace bw::bridge {

// The permission identifier of a command: prefix ("allow-" or "deny-") plus the
// command name with every "_" written as "-".
[[nodiscard]] std::string permission_identifier(std::string_view prefix, std::string_view command);

// The 15 manifests, in key order.
[[nodiscard]] std::vector<Manifest> builtin_manifests();

// The capabilities this shell grants.
[[nodiscard]] std::vector<CapabilityGrant> builtin_grants();

// The capabilities above and the remote grants this program was built with.
[[nodiscard]] Result<std::vector<CapabilityGrant>> configured_grants();

// What the hosted application at `origin` gets without any build's grant, as
// an installed web application gets it from a browser: its badge on the dock,
// the screen wake lock and idle detection (which asks the user), from its own
// pages in the window "main" (a frame of another origin does not).
[[nodiscard]] CapabilityGrant installed_app_grant(std::string_view origin);

// The capability set built from the manifests and the configured grants; fails
// only if the data is broken.
[[nodiscard]] Result<std::unique_ptr<CapabilitySet>> builtin_capability_set();

}  // namespace bw::bridge
