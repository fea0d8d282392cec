/*
 * Turns a remote page's origin and requested path into a folder name and a list of names, and
 * joins such lists into path text. StoreService::place runs the three in that order, joining once
 * for the origin's folder and again for the file. All of it works on text alone and looks at no
 * disk, so symbolic links are left to the confined walk.
 */
#include "services/store/store_folder.hpp"

#include <fmt/format.h>

#include "services/path/path_syntax.hpp"

namespace bw::services::store {

Result<std::string> origin_folder_name(const bridge::CallOrigin& origin) {
  const std::string serialized = origin.url.origin();
  if (serialized == "null") return fail(std::string(kOpaqueRefusal));
  std::string name;
  for (std::size_t i = 0; i < serialized.size(); ++i) {
    const char c = serialized[i];
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      (c == '.' && i + 1 < serialized.size());
    if (kept) name += c;
    else name += fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  if (name.size() > kMaxOriginName) return fail(std::string(kLongOriginRefusal));
  return name;
}

Result<std::vector<std::string>> remote_store_names(std::string_view path, platform::PathFlavour flavour) {
  const bool windows = flavour == platform::PathFlavour::Windows;
  // Comes first because c_str() would later cut the name at the NUL.
  if (path.find('\0') != std::string_view::npos) return fail(std::string(kNoFileRefusal));
  // A rooted path ("/x", "\x") or any Windows prefix ("C:x", "\\server\x").
  if (path::is_absolute(path, flavour) || (!path.empty() && path::is_separator(path.front(), flavour)) ||
      (windows && path.find(':') != std::string_view::npos)) {
    return fail(std::string(kAbsoluteRefusal));
  }
  std::vector<std::string> names;
  std::string_view rest = path;
  bool last_named = false;  // whether the last piece named something
  while (true) {
    std::size_t cut = 0;
    while (cut < rest.size() && !path::is_separator(rest[cut], flavour)) ++cut;
    const std::string_view name = rest.substr(0, cut);
    last_named = !name.empty() && name != ".";
    if (name == "..") return fail(std::string(kParentRefusal));
    if (last_named) {
      if (windows && !path::is_plain_windows_name(name)) return fail(std::string(kNoFileRefusal));
      names.emplace_back(name);
    }
    // Stops before remove_prefix could pass the end. For "a/" one more round sees an empty piece,
    // which clears last_named and so refuses the path.
    if (cut == rest.size()) break;
    rest.remove_prefix(cut + 1);
  }
  if (!last_named) return fail(std::string(kNoFileRefusal));
  return names;
}

std::string joined_path(const ConfinedPath& where, platform::PathFlavour flavour) {
  std::string out = where.folder;
  for (const std::string& name : where.names) {
    // A folder such as "/" gets no second separator.
    if (out.empty() || !path::is_separator(out.back(), flavour)) out += path::separator(flavour);
    out += name;
  }
  return out;
}

}  // namespace bw::services::store
