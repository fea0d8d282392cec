/*
 * Maps base directories between codes, variable names such as "$HOME" and real folders, and builds
 * paths on top of them. Both resolving functions get their folder from folder_of, which adds the
 * application's own subfolder where needed; a folder the system cannot name ends either with an
 * error.
 */
#include "services/path/base_directory.hpp"

#include <array>

namespace bw::services::path {
namespace {

// Position is meaning: the entry at index i belongs to code i + 1, so "$AUDIO" is 1 and "$HOME",
// at index 20, is 21. Reordering this list would silently change both lookups.
constexpr std::array<std::string_view, platform::kLastBaseDirectory> kVariables = {
    "$AUDIO",     "$CACHE",   "$CONFIG",     "$DATA",         "$LOCALDATA", "$DOCUMENT",
    "$DOWNLOAD",  "$PICTURE", "$PUBLIC",     "$VIDEO",        "$RESOURCE",  "$TEMP",
    "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",   "$APPLOG",    "$DESKTOP",
    "$EXE",       "$FONT",    "$HOME",       "$RUNTIME",      "$TEMPLATE",
};

// The folder of `dir` itself, before any path is appended.
Result<std::string> folder_of(const PathContext& context, BaseDirectory dir) {
  auto folder = context.folders->base_folder(dir);
  if (!folder) return fail(std::string(kUnknownPath));
  switch (dir) {
    case BaseDirectory::AppConfig:
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
    case BaseDirectory::AppCache:
      return append(*folder, context.identifier, context.flavour);
    case BaseDirectory::AppLog:
      return append(append(*folder, context.identifier, context.flavour), "logs", context.flavour);
    default:
      return folder;
  }
}

}  // namespace

std::string_view variable_name(BaseDirectory dir) {
  return kVariables.at(static_cast<std::size_t>(dir) - 1);
}

// The range is checked before the cast, so 0 and codes past the last one give nullopt.
std::optional<BaseDirectory> base_directory_from_code(std::uint64_t code) {
  if (code < platform::kFirstBaseDirectory || code > platform::kLastBaseDirectory) return std::nullopt;
  return static_cast<BaseDirectory>(code);
}

// The match is exact, including the "$" and the capitals.
std::optional<BaseDirectory> base_directory_from_variable(std::string_view name) {
  for (std::size_t i = 0; i < kVariables.size(); ++i) {
    if (kVariables[i] == name) return static_cast<BaseDirectory>(i + 1);
  }
  return std::nullopt;
}

PathContext system_path_context(std::string identifier) {
  return PathContext{platform::system_path_flavour(), std::move(identifier), &platform::system_folders()};
}

Result<std::string> resolve_base_directory(const PathContext& context, BaseDirectory dir,
                                           std::optional<std::string_view> path) {
  auto folder = folder_of(context, dir);
  if (!folder) return folder;
  std::string out = std::move(*folder);
  if (path) {
    // Only resource paths pass through confine_relative before being appended.
    out = dir == BaseDirectory::Resource
              ? append(out, confine_relative(*path, context.flavour), context.flavour)
              : append(out, *path, context.flavour);
  }
  return simplify_verbatim(out, context.flavour);
}

Result<std::string> resolve_variable_path(const PathContext& context, std::string_view text) {
  ParsedPath p = parse(text, context.flavour);
  std::string out(p.prefix_text);
  if (p.has_root) out += separator(context.flavour);

  std::size_t next = 0;
  // A variable counts only as the first part of a text with no prefix or root: "$HOME/a" expands,
  // while "/$HOME" and "a/$HOME" keep the name literally.
  if (p.prefix == PrefixKind::None && !p.has_root && !p.parts.empty()) {
    const Part& first = p.parts.front();
    auto dir = first.kind == PartKind::Name ? base_directory_from_variable(first.text) : std::nullopt;
    if (dir) {
      auto folder = folder_of(context, *dir);
      if (!folder) return folder;
      out = std::move(*folder);
    } else {
      out = first.text;
    }
    next = 1;
  }
  // Each further name is added as a name, never as a path of its own: a name
  // that looks like a drive ("C:") must not replace what came before.
  ParsedPath head = parse(out, context.flavour);
  // True when `out` is just a drive such as "C:". Then "C:a" must be joined without a separator,
  // since "C:\a" would mean the drive's root instead of its current folder. Separators resume
  // after that first name.
  bool bare_drive = head.prefix == PrefixKind::Disk && !head.has_root && head.prefix_text.size() == out.size();
  for (std::size_t i = next; i < p.parts.size(); ++i) {
    if (p.parts[i].kind != PartKind::Name) continue;
    if (!out.empty() && !is_separator(out.back(), context.flavour) && !bare_drive) {
      out += separator(context.flavour);
    }
    out += p.parts[i].text;
    bare_drive = false;
  }
  return out;
}

}  // namespace bw::services::path
