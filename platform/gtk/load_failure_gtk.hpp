#pragma once
// What made a page load fail, from WebKit's and GIO's errors to the shell's
// failure kinds and texts.
#include <webkit2/webkit2.h>

#include <string>

#include "platform/window.hpp"

namespace bw::platform {

// The kind of failure that `error` reports (none: Other).
[[nodiscard]] LoadFailureKind failure_kind(const GError* error);

// The certificate's problems as one text, "; " between them.
[[nodiscard]] std::string certificate_problem(GTlsCertificateFlags errors);

}  // namespace bw::platform
