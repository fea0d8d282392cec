#pragma once
// The app's own local origin: the address of the first page, and the embedded
// page files served from it.
#include <string>
#include <string_view>
#include <vector>

#include "app/config.hpp"
#include "base/bytes.hpp"
#include "base/embedded.hpp"
#include "base/result.hpp"
#include "bridge/origin.hpp"

namespace bw::app {

// The first address of a window: an absolute URL is used as given; an
// app-relative path resolves against the frontend base ("index.html" is the
// base itself). A data URL is refused.
[[nodiscard]] Result<std::string> first_address(const WindowConfig& window,
                                                const BuildConfig& build,
                                                const bridge::OriginForms& origin);

struct Asset {
  std::string content_type;
  Bytes bytes;
};

// Serves a request path of the local origin from `assets` (stored Brotli
// streams): with the fallbacks ".html", "/index.html" and finally "index.html",
// each logged at debug level. Every path yields some page while "index.html" exists.
[[nodiscard]] Result<Asset> serve_asset(const std::vector<embedded::File>& assets,
                                        std::string_view request_path);

[[nodiscard]] Result<Bytes> brotli_decompress(std::span<const unsigned char> stream);

// The content type of a path's extension ("text/html" for ".html").
[[nodiscard]] std::string_view content_type_for(std::string_view path);

}  // namespace bw::app
