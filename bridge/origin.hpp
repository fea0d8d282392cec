#pragma once
// Classifying the page that made a call as local (the shell's own pages) or
// remote (everything else, the hosted application included). Pure functions of
// a parsed URL and the platform's forms, callable from any thread.
#include <optional>
#include <string>
#include <vector>

#include "base/url.hpp"
#include "bridge/capability.hpp"

namespace bw::bridge {

// Which URLs are the shell's own on one platform. A backend only swaps this record.
struct OriginForms {
  enum class Form {
    // Local pages live on their own custom scheme: scheme `local_scheme`, host
    // "localhost", any port and path.
    CustomScheme,
    // Local pages are http(s) pages on the host `local_scheme` + ".localhost",
    // any port and path.
    LocalhostSubdomain,
  };
  Form form = Form::CustomScheme;
  std::string local_scheme = "bridge";
  // Custom-scheme protocols that the application or its services registered for
  // every web view; pages they serve are local too. The shell's own two schemes
  // (pages and bridge requests) never count here.
  std::vector<std::string> registered_protocols;
  // The configured frontend address when the frontend is served from an address
  // rather than embedded: pages of its scheme, host and port are local.
  std::optional<Url> frontend;

  // The local origin's base address, against which app-relative window
  // addresses resolve: "bridge://localhost/" on Linux; "http://bridge.localhost/"
  // (or https when a window asks for it) on Windows.
  enum class Https { No, Yes };
  [[nodiscard]] std::string local_base(Https https = Https::No) const;

  [[nodiscard]] static OriginForms linux();
  [[nodiscard]] static OriginForms windows();
};

[[nodiscard]] OriginKind classify_origin(const Url& page, const OriginForms& forms);

}  // namespace bw::bridge
