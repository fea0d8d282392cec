/*
 * Works out which address a window opens first and answers requests for the embedded pages. A
 * request path is turned into a list of candidate names, the first one present in the asset table
 * is decompressed, and its content type follows from the name that matched. Failures come back as
 * error results with a readable message.
 */
#include "app/start_page.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/log.hpp"
#include "base/url.hpp"

namespace bw::app {

Result<std::string> first_address(const WindowConfig& window, const BuildConfig& build,
                                  const bridge::OriginForms& origin) {
  std::string address;
  // Parsing without a base succeeds only for an absolute address, so failure here means an
  // app-relative path and not yet an error.
  if (auto absolute = Url::parse(window.url)) {
    address = absolute->href();
  } else {
    std::string base;
    if (const auto* remote = std::get_if<FrontendUrl>(&build.frontend)) {
      base = remote->url;
    } else {
      base = origin.local_base(window.use_https_scheme ? bridge::OriginForms::Https::Yes
                                                       : bridge::OriginForms::Https::No);
    }
    // The base is used exactly as written in this case; it is neither parsed nor normalised.
    if (window.url == "index.html") {
      address = base;
    } else {
      auto base_url = Url::parse(base);
      if (!base_url) return fail("invalid frontend address " + base);
      auto resolved = Url::parse(window.url, &*base_url);
      if (!resolved) return fail("invalid window address " + window.url);
      address = resolved->href();
    }
  }
  // Checked on the final address, so it covers absolute and resolved ones alike.
  if (address.starts_with("data:")) return fail("data URLs are not supported");
  return address;
}

Result<Bytes> brotli_decompress(std::span<const unsigned char> stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return fail("brotli: out of memory");
  Bytes out;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  BrotliDecoderResult r;
  do {
    std::array<std::uint8_t, 4096> chunk;
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The decoder has advanced `next_out` past what it wrote, so only the filled part of the chunk
    // is appended.
    out.insert(out.end(), chunk.data(), next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // A truncated stream ends the loop asking for more input, which is not success and so is
  // reported as corrupt too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return fail("brotli: corrupt embedded asset");
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},
      {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"},
      {".svg", "image/svg+xml"},    {".png", "image/png"},
      {".ico", "image/x-icon"},     {".txt", "text/plain"},
      {".wasm", "application/wasm"}};
  for (auto [ext, type] : kTypes) {
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

Result<Asset> serve_asset(const std::vector<embedded::File>& assets, std::string_view request_path) {
  std::string path(request_path);
  // The trailing slash goes first, so "/" is already empty at the next test. "/docs/" becomes
  // "docs" and tries "docs", "docs.html", "docs/index.html", then "index.html".
  if (path.ends_with('/')) path.pop_back();
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    const std::string& candidate = candidates[i];
    if (const embedded::File* file = embedded::find(assets, "/" + candidate)) {
      // An asset that is found but does not decompress ends the request with an error; later
      // candidates are not tried.
      auto bytes = BW_TRY(brotli_decompress(file->bytes));
      // The type comes from the matched candidate, so "/settings" served from "settings.html" is
      // "text/html".
      return Asset{std::string(content_type_for(candidate)), std::move(bytes)};
    }
    if (i + 1 < std::size(candidates)) {
      log::debug(fmt::format("Asset `{}` not found; fallback to {}", path, candidates[i + 1]));
    }
  }
  return fail(fmt::format("Asset `{}` not found", path));
}

}  // namespace bw::app
