#include "platform/downloads.hpp"

#include <algorithm>

namespace bw::platform {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The length of `text` cut to at most `limit` bytes without splitting a UTF-8
// sequence.
std::size_t utf8_cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
  return n;
}

// Where the extension starts (its dot), or npos. A leading dot is no extension.
std::size_t extension_at(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    if (c == '/' || c == '\\') name += '_';
    else if (!is_control(static_cast<unsigned char>(c))) name += c;
  }
  std::size_t start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.empty()) return "download";
  if (name.size() <= kDownloadNameLimit) return name;

  std::size_t dot = extension_at(name);
  std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
  // An extension that is itself most of the name is not worth keeping whole.
  if (ext.size() > kDownloadNameLimit / 4) ext = {};
  std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
  std::string out(stem.substr(0, utf8_cut(stem, kDownloadNameLimit - ext.size())));
  if (ext.empty()) return out;
  return out + std::string(ext);
}

std::string numbered_download_name(std::string_view name, unsigned attempt) {
  if (attempt == 0) return std::string(name);
  std::size_t dot = extension_at(name);
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return std::string(stem) + " (" + std::to_string(attempt) + ")" + std::string(ext);
}

}  // namespace bw::platform
