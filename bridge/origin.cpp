/*
 * Decides whether a page belongs to the shell by comparing its parsed URL with an OriginForms
 * record. The record's form selects one family of local addresses, then a configured frontend
 * address is tried, and whatever matches neither is Remote. No state is kept between calls.
 */
#include "bridge/origin.hpp"

#include <algorithm>

namespace bw::bridge {
namespace {

bool is_http(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// The shell's own two schemes are installed in every web view; only protocols
// beyond them make pages local.
bool is_own_scheme(std::string_view name, const OriginForms& forms) {
  return name == forms.local_scheme || name == "ipc";
}

bool is_registered(std::string_view name, const OriginForms& forms) {
  if (is_own_scheme(name, forms)) return false;
  return std::find(forms.registered_protocols.begin(), forms.registered_protocols.end(), name) !=
         forms.registered_protocols.end();
}

bool same_origin_tuple(const Url& a, const Url& b) {
  return a.scheme() == b.scheme() && a.hostname() == b.hostname() && a.port() == b.port();
}

}  // namespace

OriginForms OriginForms::linux() { return OriginForms{OriginForms::Form::CustomScheme, "bridge", {}, {}}; }

OriginForms OriginForms::windows() {
  return OriginForms{OriginForms::Form::LocalhostSubdomain, "bridge", {}, {}};
}

std::string OriginForms::local_base(Https https) const {
  if (form == Form::CustomScheme) return local_scheme + "://localhost/";
  return std::string(https == Https::Yes ? "https" : "http") + "://" + local_scheme + ".localhost/";
}

OriginKind classify_origin(const Url& page, const OriginForms& forms) {
  std::string_view scheme = page.scheme();
  std::string host = page.hostname();
  constexpr std::string_view kLocalhost = ".localhost";

  switch (forms.form) {
    case OriginForms::Form::CustomScheme:
      if (scheme == forms.local_scheme && host == "localhost") return OriginKind::Local;
      if (host == "localhost" && is_registered(scheme, forms)) return OriginKind::Local;
      break;
    case OriginForms::Form::LocalhostSubdomain:
      if (is_http(scheme)) {
        if (host == forms.local_scheme + std::string(kLocalhost)) return OriginKind::Local;
        // The host without its suffix is looked up whole: "asset.localhost" asks for "asset",
        // "a.b.localhost" for "a.b". Testing the suffix first keeps the subtraction from wrapping
        // on shorter hosts.
        if (host.ends_with(kLocalhost) &&
            is_registered(std::string_view(host).substr(0, host.size() - kLocalhost.size()), forms)) {
          return OriginKind::Local;
        }
      }
      break;
  }
  // Reached by both forms, so a frontend address works whichever form the platform uses.
  if (forms.frontend && same_origin_tuple(page, *forms.frontend)) return OriginKind::Local;
  return OriginKind::Remote;
}

}  // namespace bw::bridge
