#include "services/path/path_syntax.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace bw::services::path {
namespace {

// Lies above the last Unicode code point, 0x10FFFF, so it never equals a decoded character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point at the front of `s` and its length in bytes; kInvalid with
// length 1 for a byte that does not start a well-formed sequence.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s) {
  const base::Utf8Sequence seq = base::decode_utf8(s);
  if (!seq.valid) return {kInvalid, 1};
  return {seq.code, seq.length};
}


bool is_drive(std::string_view s) { return s.size() >= 2 && is_ascii_alpha(s[0]) && s[1] == ':'; }

bool is_verbatim(PrefixKind k) {
  return k == PrefixKind::Verbatim || k == PrefixKind::VerbatimDisk || k == PrefixKind::VerbatimUnc;
}

// The text up to the next separator. Verbatim forms separate with "\" only.
std::string_view next_component(std::string_view s, bool verbatim) {
  // Gives the whole text when no separator follows, and an empty view when the text starts with
  // one.
  std::size_t i = 0;
  while (i < s.size() && !(s[i] == '\\' || (!verbatim && s[i] == '/'))) ++i;
  return s.substr(0, i);
}

// Returns the kind of prefix and its length in bytes. The verbatim and device forms must be tested
// before UNC, since "\\?\C:" would otherwise read as server "?" with share "C:".
std::pair<PrefixKind, std::size_t> windows_prefix(std::string_view s) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (s.size() >= 2 && sep(s[0]) && sep(s[1])) {
    if (s.starts_with(R"(\\?\)")) {
      std::string_view rest = s.substr(4);
      if (rest.starts_with(R"(UNC\)")) {
        rest.remove_prefix(4);
        std::string_view server = next_component(rest, true);
        // 8 is the length of "\\?\UNC\". For "\\?\UNC\srv\share\x" the prefix is 8 + 3 bytes, then
        // 1 + 5 for the share: 17. With an empty share the separator after the server stays
        // outside the prefix, and parse() takes it as the root.
        std::size_t len = 8 + server.size();
        if (server.size() < rest.size()) {
          std::string_view share = next_component(rest.substr(server.size() + 1), true);
          if (!share.empty()) len += 1 + share.size();
        }
        return {PrefixKind::VerbatimUnc, len};
      }
      // A drive only when nothing or a backslash follows: in "\\?\C:x" the text "C:x" is an
      // ordinary name, so it falls to the general verbatim form.
      if (is_drive(rest) && (rest.size() == 2 || rest[2] == '\\')) return {PrefixKind::VerbatimDisk, 6};
      return {PrefixKind::Verbatim, 4 + next_component(rest, true).size()};
    }
    if (s.size() >= 4 && s[2] == '.' && sep(s[3])) {
      return {PrefixKind::Device, 4 + next_component(s.substr(4), false).size()};
    }
    std::string_view rest = s.substr(2);
    std::string_view server = next_component(rest, false);
    // Both server and share must be there. "\\server" alone has no prefix, and its leading
    // separators are then read as a root.
    if (!server.empty() && server.size() < rest.size()) {
      std::string_view share = next_component(rest.substr(server.size() + 1), false);
      if (!share.empty()) return {PrefixKind::Unc, 2 + server.size() + 1 + share.size()};
    }
    return {PrefixKind::None, 0};
  }
  if (is_drive(s)) return {PrefixKind::Disk, 2};
  return {PrefixKind::None, 0};
}

// A path whose prefix already stands for a root: the implicit root of UNC,
// device and verbatim forms, or a written root.
bool is_anchored(const ParsedPath& p) {
  return p.has_root || (p.prefix != PrefixKind::None && p.prefix != PrefixKind::Disk);
}

bool ends_with_separator(std::string_view s, PathFlavour flavour) {
  return !s.empty() && is_separator(s.back(), flavour);
}

// What happens to a ".." that has no name to cancel in a path without an anchor: normalize() and
// join() keep it, resolve() drops it. In an anchored path it is dropped either way.
enum class Unmatched { Keep, Drop };

// Writes a path back from its components: the prefix as written, the root as
// the main separator, "." dropped, ".." cancelling the name before it.
class Builder {
 public:
  Builder(const ParsedPath& p, PathFlavour flavour, Unmatched unmatched)
      : flavour_(flavour), unmatched_(unmatched), anchored_(is_anchored(p)) {
    out_ = p.prefix_text;
    // These flags must be set before the parts are added, because push() and take() depend on
    // them.
    bare_drive_ = p.prefix == PrefixKind::Disk && !p.has_root;
    plain_relative_ = p.prefix == PrefixKind::None && !p.has_root;
    if (p.has_root) out_ += separator(flavour);
    for (const Part& part : p.parts) add(part);
  }

  std::string take() && {
    // "a\..\C:x" names "C:x" in the current folder; written as "C:x" it would
    // name a drive instead, so the name keeps a leading ".\".
    if (flavour_ == PathFlavour::Windows && plain_relative_ && is_drive(out_)) out_.insert(0, ".\\");
    return std::move(out_);
  }

 private:
  struct Entry {
    std::size_t start;  // length of the text before this name and its separator
    bool parent;        // a kept ".."
  };

  void add(const Part& part) {
    switch (part.kind) {
      case PartKind::CurDir: return;
      case PartKind::ParentDir:
        // Cuts the text back to where the last name began. For "a/b/../c", "b" was recorded at
        // length 1, so ".." leaves "a" and "c" then makes "a/c". A kept ".." is not a name to
        // cancel, so "../.." keeps both.
        if (!names_.empty() && !names_.back().parent) {
          out_.resize(names_.back().start);
          names_.pop_back();
        } else if (!anchored_ && unmatched_ == Unmatched::Keep) {
          push(part.text, true);
        }
        return;
      case PartKind::Name: push(part.text, false); return;
    }
  }

  void push(std::string_view name, bool parent) {
    // The length is recorded before the separator is written, so a later cut removes name and
    // separator together.
    names_.push_back({out_.size(), parent});
    // The first name after a bare drive gets no separator: "C:x" written as "C:\x" would move from
    // the drive's current folder to its root.
    bool at_bare_drive = bare_drive_ && names_.size() == 1;
    if (!out_.empty() && !ends_with_separator(out_, flavour_) && !at_bare_drive) {
      out_ += separator(flavour_);
    }
    out_ += name;
  }

  PathFlavour flavour_;
  Unmatched unmatched_;
  bool anchored_;
  bool bare_drive_ = false;
  bool plain_relative_ = false;
  std::string out_;
  std::vector<Entry> names_;
};

std::string rebuild(std::string_view path, PathFlavour flavour, Unmatched unmatched) {
  // The parsed temporary lasts until the end of this expression, and Builder copies the text it
  // needs, so no view outlives its source.
  return Builder(parse(path, flavour), flavour, unmatched).take();
}

// Names Windows maps to devices in every folder, whatever follows the first dot.
// The superscript digits count too on current Windows versions.
bool is_reserved_device_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view fixed : {"CON", "PRN", "AUX", "NUL"}) {
    if (ascii_iequals(stem, fixed)) return true;
  }
  if (stem.size() < 4) return false;
  std::string_view head = stem.substr(0, 3);
  if (!ascii_iequals(head, "COM") && !ascii_iequals(head, "LPT")) return false;
  std::string_view digit = stem.substr(3);
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

}  // namespace

char separator(PathFlavour flavour) { return flavour == PathFlavour::Windows ? '\\' : '/'; }
char delimiter(PathFlavour flavour) { return flavour == PathFlavour::Windows ? ';' : ':'; }
bool is_separator(char c, PathFlavour flavour) {
  return c == '/' || (flavour == PathFlavour::Windows && c == '\\');
}

ParsedPath parse(std::string_view text, PathFlavour flavour) {
  ParsedPath p;
  p.text = text;
  std::size_t prefix_len = 0;
  if (flavour == PathFlavour::Windows) std::tie(p.prefix, prefix_len) = windows_prefix(text);
  p.prefix_text = text.substr(0, prefix_len);

  bool verbatim = is_verbatim(p.prefix);
  // A backslash is an ordinary name character under POSIX, and so is "/" inside a verbatim form.
  auto sep = [&](char c) { return c == '\\' ? flavour == PathFlavour::Windows : (c == '/' && !verbatim); };
  // Just one separator becomes the root; further ones give empty pieces, which the loop skips.
  // "//a" under POSIX has a root and the single part "a" at offset 2.
  p.has_root = prefix_len < text.size() && sep(text[prefix_len]);
  p.body_begin = prefix_len + (p.has_root ? 1 : 0);

  bool relative = !is_anchored(p);
  std::size_t i = p.body_begin;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && !sep(text[end])) ++end;
    std::string_view piece = text.substr(i, end - i);
    if (piece == "..") {
      p.parts.push_back({PartKind::ParentDir, piece, i});
    } else if (piece == ".") {
      // "./a/./b" yields ".", "a" and "b": the later "." is dropped, and so is a leading one in an
      // anchored path.
      if (relative && i == p.body_begin) p.parts.push_back({PartKind::CurDir, piece, i});
    } else if (!piece.empty()) {
      p.parts.push_back({PartKind::Name, piece, i});
    }
    i = end + 1;
  }
  return p;
}

bool is_absolute(std::string_view path, PathFlavour flavour) {
  ParsedPath p = parse(path, flavour);
  if (flavour == PathFlavour::Posix) return p.has_root;
  // Under Windows "\x" still depends on the current drive and "C:x" on that drive's current
  // folder, so neither is absolute.
  return p.prefix != PrefixKind::None && is_anchored(p);
}

std::optional<std::string_view> parent(std::string_view path, PathFlavour flavour) {
  ParsedPath p = parse(path, flavour);
  if (p.parts.empty()) return std::nullopt;
  // A single part leaves prefix and root: "C:\a" gives "C:\". With more parts the slice ends right
  // after the second-last one, so separators behind it go too: "a/b//" gives "a".
  if (p.parts.size() == 1) return path.substr(0, p.body_begin);
  const Part& before = p.parts[p.parts.size() - 2];
  return path.substr(0, before.begin + before.text.size());
}

std::optional<std::string_view> base_name(std::string_view path, PathFlavour flavour) {
  ParsedPath p = parse(path, flavour);
  // Trailing separators make no part, so "a/b/" still gives "b".
  if (p.parts.empty() || p.parts.back().kind != PartKind::Name) return std::nullopt;
  return p.parts.back().text;
}

std::optional<std::string_view> extension(std::string_view path, PathFlavour flavour) {
  auto name = base_name(path, flavour);
  if (!name) return std::nullopt;
  // The last dot counts: "a.tar.gz" gives "gz", and ".x.y" gives "y" because its last dot is not
  // the first character.
  auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::string append(std::string_view base, std::string_view tail, PathFlavour flavour) {
  ParsedPath t = parse(tail, flavour);
  // On Windows every absolute path has a prefix, and any prefix starts afresh.
  bool absolute = flavour == PathFlavour::Posix ? t.has_root : t.prefix != PrefixKind::None;
  if (absolute) return std::string(tail);
  ParsedPath b = parse(base, flavour);
  // Reached only under Windows, as a rooted POSIX tail has returned above. "C:\a" with "\b" gives
  // "C:\b".
  if (t.has_root) return std::string(b.prefix_text) + std::string(tail);
  std::string out(base);
  // True only when the base is exactly a drive such as "C:"; adding "x" then gives "C:x", still
  // relative to that drive's folder.
  bool bare_drive = b.prefix == PrefixKind::Disk && b.prefix_text.size() == base.size();
  if (!base.empty() && !ends_with_separator(base, flavour) && !bare_drive) out += separator(flavour);
  out += tail;
  return out;
}

std::string normalize(std::string_view path, PathFlavour flavour) {
  std::string out = simplify_verbatim(rebuild(path, flavour, Unmatched::Keep), flavour);
  // Only the exact input "." answers "."; other paths that cancel out, such as "a/..", give an
  // empty string.
  if (out.empty()) return path == "." ? "." : "";
  // A trailing separator says "a folder"; keep saying it. An empty result stays
  // empty rather than turning into a root.
  if (ends_with_separator(path, flavour) && !ends_with_separator(out, flavour)) out += separator(flavour);
  return out;
}

std::string join(std::span<const std::string> elements, PathFlavour flavour) {
  std::string joined;
  for (const std::string& e : elements) {
    if (e.empty()) continue;
    joined += e;
    // A leading separator in a later element merely repeats this one: "a" and "/b" make "a//b/",
    // which the rebuild collapses to "a/b" without the trailing separator.
    if (!ends_with_separator(e, flavour)) joined += separator(flavour);
  }
  std::string out = simplify_verbatim(rebuild(joined, flavour, Unmatched::Keep), flavour);
  return out.empty() ? "." : out;
}

std::string resolve(std::string_view current_dir, std::span<const std::string> elements,
                    PathFlavour flavour) {
  std::string path(current_dir);
  for (const std::string& e : elements) {
    ParsedPath p = parse(e, flavour);
    if (p.prefix == PrefixKind::Disk && !p.has_root) {
      // "C:x" means x in drive C's current folder: ours when we are on drive C.
      ParsedPath now = parse(path, flavour);
      // Views into `path`, so it must be used before `path` is assigned below. The verbatim form
      // skips its four leading characters to reach the drive letter.
      std::string_view now_drive =
          now.prefix == PrefixKind::Disk ? now.prefix_text
          : now.prefix == PrefixKind::VerbatimDisk ? now.prefix_text.substr(4) : std::string_view{};
      std::string_view rest = std::string_view(e).substr(2);
      // With "C:\a" as the path so far, "c:x" gives "C:\a\x" and "D:x" gives "D:\x".
      if (!now_drive.empty() && ascii_upper(now_drive[0]) == ascii_upper(e[0])) {
        path = append(path, rest, flavour);
      } else {
        path = append(e.substr(0, 2) + separator(flavour), rest, flavour);
      }
      continue;
    }
    path = append(path, e, flavour);
  }
  // Cancelling waits until all elements are appended: "/a" with "../../b" becomes "/b", the
  // surplus ".." being dropped.
  return simplify_verbatim(rebuild(path, flavour, Unmatched::Drop), flavour);
}

std::string simplify_verbatim(std::string_view path, PathFlavour flavour) {
  if (flavour != PathFlavour::Windows) return std::string(path);
  ParsedPath p = parse(path, flavour);
  // "\\?\C:" alone names the volume; "C:" would mean the drive's current folder.
  if (p.prefix != PrefixKind::VerbatimDisk || !p.has_root) return std::string(path);
  // The four characters of the prefix count here, so a shortened path has at most 256 units.
  if (utf16_length(path) > 260) return std::string(path);
  std::string_view body = path.substr(p.body_begin);
  while (!body.empty()) {
    std::string_view name = next_component(body, true);
    // One unfit name keeps the whole path verbatim. Empty names from repeated backslashes are
    // passed over.
    if (!name.empty() && !is_plain_windows_name(name)) return std::string(path);
    // The last name has no separator after it; min() keeps the step within the text.
    body.remove_prefix(std::min(body.size(), name.size() + 1));
  }
  return std::string(path.substr(4));
}

bool is_plain_windows_name(std::string_view name) {
  if (name.empty() || utf16_length(name) > 255) return false;
  // This also refuses "." and "..", which a verbatim path takes literally but a plain path would
  // act on.
  if (name.back() == '.' || name.back() == ' ') return false;
  for (std::string_view rest = name; !rest.empty();) {
    auto [cp, len] = decode_utf8(rest);
    // Refuses broken UTF-8 and the control characters, including the range 0x7F to 0x9F.
    if (cp == kInvalid || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    if (std::u32string_view(U"\"<>:/\\|?*").find(cp) != std::u32string_view::npos) return false;
    rest.remove_prefix(len);
  }
  return !is_reserved_device_name(name);
}

// A ".." never cancels a name here: "a/../b" gives "a/_up_/b", and "/../a" gives "_root_/_up_/a"
// under POSIX.
std::string confine_relative(std::string_view path, PathFlavour flavour) {
  ParsedPath p = parse(path, flavour);
  std::string out;
  auto add = [&](std::string_view name) {
    if (!out.empty()) out += separator(flavour);
    out += name;
  };
  if (p.has_root) add("_root_");
  for (const Part& part : p.parts) {
    if (part.kind == PartKind::ParentDir) add("_up_");
    else if (part.kind == PartKind::Name) add(part.text);
  }
  return out;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  while (!text.empty()) {
    auto [cp, len] = decode_utf8(text);
    // Code points from 0x10000 take a surrogate pair, so they count two. kInvalid is larger than
    // that and must be excluded first.
    units += (cp != kInvalid && cp >= 0x10000) ? 2 : 1;
    text.remove_prefix(len);
  }
  return units;
}

}  // namespace bw::services::path
