#pragma once
// Path syntax as pure string operations, in two flavours: Windows (drive, UNC,
// device and verbatim prefixes; "\" and "/" both separate, except inside the
// verbatim forms, which only know "\") and POSIX ("/" alone, no prefixes).
// Paths are UTF-8 strings; Windows name and path length limits count UTF-16
// units. Every function is pure and safe on any thread.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.hpp"

namespace bw::services::path {

using platform::PathFlavour;

enum class PrefixKind {
  None,
  Disk,          // C:
  Unc,           // \\server\share
  Device,        // \\.\name
  Verbatim,      // \\?\anything
  VerbatimDisk,  // \\?\C:
  VerbatimUnc,   // \\?\UNC\server\share
};

// What follows the prefix and root. "." survives only as the first part of a
// relative path; empty parts (repeated or trailing separators) never appear.
enum class PartKind { CurDir, ParentDir, Name };

struct Part {
  PartKind kind;
  std::string_view text;
  std::size_t begin;  // byte offset in the parsed text
};

// A path split into its components. Views into the text it was parsed from.
struct ParsedPath {
  std::string_view text;
  PrefixKind prefix = PrefixKind::None;
  std::string_view prefix_text;  // the prefix as written
  bool has_root = false;         // a separator right after the prefix (or at the start)
  std::size_t body_begin = 0;    // where the parts start: after prefix and root
  std::vector<Part> parts;
};

[[nodiscard]] ParsedPath parse(std::string_view text, PathFlavour flavour);

// The separator written between names ("\" or "/") and the list delimiter (";" or ":").
[[nodiscard]] char separator(PathFlavour flavour);
[[nodiscard]] char delimiter(PathFlavour flavour);
[[nodiscard]] bool is_separator(char c, PathFlavour flavour);

// Absolute: a prefix with a root, or a UNC, device or verbatim prefix (Windows);
// a root (POSIX).
[[nodiscard]] bool is_absolute(std::string_view path, PathFlavour flavour);

// The path without its last component, as a slice of `path`; none for an empty
// path or one made only of a prefix and/or root.
[[nodiscard]] std::optional<std::string_view> parent(std::string_view path, PathFlavour flavour);

// The last name; none when the path ends in ".." or has no names.
[[nodiscard]] std::optional<std::string_view> base_name(std::string_view path, PathFlavour flavour);

// The part of the base name after its last "."; none when there is no dot, or
// when the only dot is the name's first character (".profile").
[[nodiscard]] std::optional<std::string_view> extension(std::string_view path, PathFlavour flavour);

// `tail` appended to `base`: an absolute tail (or on Windows any tail with a
// prefix) replaces the base; a rooted tail without prefix keeps only the base's
// prefix; otherwise the two are joined by one separator, which is left out after
// an empty base, a base ending in a separator, or a bare drive ("C:").
[[nodiscard]] std::string append(std::string_view base, std::string_view tail, PathFlavour flavour);

// The lexically normalized path: "." dropped, ".." cancels the name before it,
// repeated separators collapsed, a trailing separator kept. A relative path
// stays relative and keeps the ".." that have no name to cancel; at a root they
// are dropped.
[[nodiscard]] std::string normalize(std::string_view path, PathFlavour flavour);

// The elements joined with separators and normalized; "." when that is empty.
// Later elements never replace earlier ones; empty elements add nothing.
[[nodiscard]] std::string join(std::span<const std::string> elements, PathFlavour flavour);

// `elements` appended one by one to `current_dir` and normalized as an absolute
// path. On Windows a drive-relative element ("C:x") resolves against the
// current path when that is on the same drive, otherwise against the drive's root.
[[nodiscard]] std::string resolve(std::string_view current_dir,
                                  std::span<const std::string> elements, PathFlavour flavour);

// A Windows verbatim drive path ("\\?\C:\...") without its "\\?\" when the plain
// form means the same file: every component is a valid, non-reserved Windows
// name and the whole path fits in 260 UTF-16 units. Anything else unchanged.
[[nodiscard]] std::string simplify_verbatim(std::string_view path, PathFlavour flavour);

// `path` made into a relative path that cannot leave the folder it is appended
// to: prefix and "." dropped, root as "_root_", each ".." as "_up_".
[[nodiscard]] std::string confine_relative(std::string_view path, PathFlavour flavour);

// Whether `name` may stand as a plain Windows file name without the verbatim
// prefix (length, characters, trailing dot or space, reserved device names).
[[nodiscard]] bool is_plain_windows_name(std::string_view name);

// UTF-16 units that `text` takes; each byte of an invalid sequence counts one.
[[nodiscard]] std::size_t utf16_length(std::string_view text);

}  // namespace bw::services::path
