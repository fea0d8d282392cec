/*
 * Translates a written accelerator into GTK's form: "CmdOrCtrl+Shift+S" becomes
 * "<Control><Shift>s". gtk_accelerator lowers the text and splits it at each plus sign; the parts
 * before the last must be modifiers and the last must be a key. The lookups answer an empty text
 * for an unknown name, which gtk_accelerator turns into a refusal with its reason.
 */
#include "services/menu/accelerator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <utility>

namespace bw::services::menu {
namespace {

// The tables hold lower-case names only, so matching relies on this step. The lambda takes
// unsigned char because std::tolower is undefined for negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

using NameTable = std::span<const std::pair<std::string_view, std::string_view>>;

// The GTK name of `token` in `table`, or "".
std::string_view lookup(NameTable table, std::string_view token) {
  for (const auto& [name, gtk] : table) {
    if (name == token) return gtk;
  }
  return {};
}

// Several spellings share one GTK name; "cmd" and "command" mean Control here, just like "ctrl".
std::string_view modifier(std::string_view token) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kModifiers{{
      {"cmdorctrl", "<Control>"}, {"commandorcontrol", "<Control>"}, {"ctrl", "<Control>"},
      {"control", "<Control>"},   {"cmd", "<Control>"},              {"command", "<Control>"},
      {"shift", "<Shift>"},       {"alt", "<Alt>"},                  {"option", "<Alt>"},
      {"altgr", "<Mod5>"},        {"super", "<Super>"},              {"meta", "<Super>"},
  }};
  return lookup(kModifiers, token);
}

// Tries the named keys, then a single letter or digit, then the function keys. Expects a
// lower-case token.
std::string key_name(std::string_view token) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kKeys{{
      {"plus", "plus"},       {"space", "space"},         {"tab", "Tab"},
      {"enter", "Return"},    {"return", "Return"},       {"backspace", "BackSpace"},
      {"delete", "Delete"},   {"del", "Delete"},          {"escape", "Escape"},
      {"esc", "Escape"},      {"up", "Up"},               {"down", "Down"},
      {"left", "Left"},       {"right", "Right"},         {"arrowup", "Up"},
      {"arrowdown", "Down"},  {"arrowleft", "Left"},      {"arrowright", "Right"},
      {"home", "Home"},       {"end", "End"},             {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"}, {"insert", "Insert"},    {"-", "minus"},
      {"=", "equal"},         {",", "comma"},             {".", "period"},
      {"/", "slash"},         {"\\", "backslash"},        {";", "semicolon"},
      {"'", "apostrophe"},    {"[", "bracketleft"},       {"]", "bracketright"},
      {"`", "grave"},         {"minus", "minus"},         {"equal", "equal"},
      {"comma", "comma"},     {"period", "period"},       {"slash", "slash"},
      {"backquote", "grave"},
  }};
  if (std::string_view gtk = lookup(kKeys, token); !gtk.empty()) return std::string(gtk);
  if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0]))) return std::string(token);
  // At most two digits reach std::stoi, so it cannot throw. "f5" and "f05" both give "F5", while
  // "f0" and "f25" fall through to the empty result. A lone "f" was already taken as a letter.
  if (token.size() >= 2 && token.size() <= 3 && token[0] == 'f' &&
      std::all_of(token.begin() + 1, token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int n = std::stoi(std::string(token.substr(1)));
    if (n >= 1 && n <= 24) return fmt::format("F{}", n);
  }
  return {};
}

}  // namespace

Result<std::string> gtk_accelerator(std::string_view accelerator) {
  // Quotes the accelerator as the caller wrote it, not the lowered text.
  auto refuse = [&](std::string_view why) {
    return fail(fmt::format("invalid accelerator \"{}\": {}", accelerator, why));
  };
  std::string text = lower(accelerator);
  std::string modifiers;
  std::string key;
  std::size_t start = 0;
  // `<=` gives a trailing plus sign one more turn: for "ctrl+", start is 5, equal to the length,
  // and the empty part is refused. The empty string is refused the same way.
  while (start <= text.size()) {
    // "+" alone is a key: "Ctrl++" ends in an empty part followed by nothing.
    std::size_t plus = text.find('+', start);
    // In "ctrl++" the second part starts at 5, where the last plus sign stands, so the rest is
    // taken as the key "+". "ctrl+++" does not match here and is refused for an empty part.
    if (plus == start && plus + 1 == text.size()) plus = std::string::npos;
    std::string token = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (token.empty()) return refuse("an empty part");
    bool last = plus == std::string::npos;
    if (!last) {
      std::string_view m = modifier(token);
      if (m.empty()) return refuse(fmt::format("`{}` is not a modifier", token));
      // Drops repeats, so "Ctrl+Cmd+S" gives "<Control>s". The angle brackets keep one name from
      // matching inside another.
      if (modifiers.find(m) == std::string::npos) modifiers += m;
      start = plus + 1;
      continue;
    }
    // Gives "Ctrl+Shift" its own reason, rather than calling `shift` an unknown key.
    if (!modifier(token).empty()) return refuse("no key after the modifiers");
    // key_name does not know the bare sign, so it is named here.
    key = token == "+" ? "plus" : key_name(token);
    if (key.empty()) return refuse(fmt::format("`{}` is not a key", token));
    break;
  }
  return modifiers + key;
}

}  // namespace bw::services::menu
