/*
 * Parses shortcut text such as "Ctrl+Shift+F5" into a platform Accelerator. parse_accelerator
 * lowercases the text and splits it at each plus sign; every part but the last must be a modifier,
 * and the last must be a key. The two lookup helpers compare exactly, so they depend on that
 * lowercasing.
 */
#include "services/menu/accelerator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/ascii.hpp"

namespace bw::services::menu {
namespace {

using platform::Accelerator;
using Key = Accelerator::Key;

// The modifier bit `token` names, or 0.
std::uint8_t modifier(std::string_view token) {
  // The command spellings map to Control, while "super" and "meta" have their own bit.
  static constexpr std::array<std::pair<std::string_view, Accelerator::Modifier>, 12> kModifiers{{
      {"cmdorctrl", Accelerator::Control}, {"commandorcontrol", Accelerator::Control},
      {"ctrl", Accelerator::Control},      {"control", Accelerator::Control},
      {"cmd", Accelerator::Control},       {"command", Accelerator::Control},
      {"shift", Accelerator::Shift},       {"alt", Accelerator::Alt},
      {"option", Accelerator::Alt},        {"altgr", Accelerator::AltGr},
      {"super", Accelerator::Super},       {"meta", Accelerator::Super},
  }};
  for (const auto& [name, bit] : kModifiers) {
    if (name == token) return bit;
  }
  return 0;
}

struct NamedKey {
  std::string_view name;
  Key key;
  char character = 0;  // Key::Character
};

// The key `token` names, with no modifiers.
std::optional<Accelerator> key_of(std::string_view token) {
  // The size must equal the number of entries: with fewer, the array would be padded with entries
  // whose name is empty. "plus" is a spelled-out form of the separator character.
  static constexpr std::array<NamedKey, 40> kKeys{{
      {"plus", Key::Character, '+'},  {"space", Key::Space},           {"tab", Key::Tab},
      {"enter", Key::Enter},          {"return", Key::Enter},          {"backspace", Key::Backspace},
      {"delete", Key::Delete},        {"del", Key::Delete},            {"escape", Key::Escape},
      {"esc", Key::Escape},           {"up", Key::Up},                 {"down", Key::Down},
      {"left", Key::Left},            {"right", Key::Right},           {"arrowup", Key::Up},
      {"arrowdown", Key::Down},       {"arrowleft", Key::Left},        {"arrowright", Key::Right},
      {"home", Key::Home},            {"end", Key::End},               {"pageup", Key::PageUp},
      {"pagedown", Key::PageDown},    {"insert", Key::Insert},         {"-", Key::Character, '-'},
      {"=", Key::Character, '='},     {",", Key::Character, ','},      {".", Key::Character, '.'},
      {"/", Key::Character, '/'},     {"\\", Key::Character, '\\'},    {";", Key::Character, ';'},
      {"'", Key::Character, '\''},    {"[", Key::Character, '['},      {"]", Key::Character, ']'},
      {"`", Key::Character, '`'},     {"minus", Key::Character, '-'},  {"equal", Key::Character, '='},
      {"comma", Key::Character, ','}, {"period", Key::Character, '.'}, {"slash", Key::Character, '/'},
      {"backquote", Key::Character, '`'},
  }};
  for (const NamedKey& k : kKeys) {
    if (k.name == token) return Accelerator{.key = k.key, .character = k.character};
  }
  // Letters arrive lowercased, so "A" and "a" both store 'a'. A lone "f" is taken here as a
  // letter.
  if (token.size() == 1 && is_ascii_alnum(token[0])) {
    return Accelerator{.key = Key::Character, .character = token[0]};
  }
  // At most two digits reach stoi, so it cannot overflow. "f5" gives 5 and "f24" gives 24; "f0"
  // and "f25" fall through to no key.
  if (token.size() >= 2 && token.size() <= 3 && token[0] == 'f' &&
      std::all_of(token.begin() + 1, token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int n = std::stoi(std::string(token.substr(1)));
    if (n >= 1 && n <= 24) return Accelerator{.key = Key::Function, .number = static_cast<std::uint8_t>(n)};
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view accelerator) {
  auto refuse = [&](std::string_view why) {
    // Quotes the text as the caller wrote it, not the lowercased copy.
    return fail(fmt::format("invalid accelerator \"{}\": {}", accelerator, why));
  };
  std::string text = ascii_lowercase(accelerator);
  std::uint8_t modifiers = 0;
  std::size_t start = 0;
  // The bound includes the end so that a trailing separator is caught: "ctrl+" leaves start at 5,
  // equal to the size, and the empty last part is refused. Empty input takes the same path.
  while (start <= text.size()) {
    // "+" alone is a key: "Ctrl++" ends in an empty part followed by nothing.
    std::size_t plus = text.find('+', start);
    // For "ctrl++", start and plus are both 5 and the size is 6, so the last part becomes "+". In
    // "ctrl++a" the second plus is not at the end, so an empty part is refused.
    if (plus == start && plus + 1 == text.size()) plus = std::string::npos;
    std::string token = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (token.empty()) return refuse("an empty part");
    if (plus != std::string::npos) {
      // Spaces are not trimmed, so "ctrl + a" fails on "ctrl ". A key placed before a modifier
      // fails here too.
      std::uint8_t m = modifier(token);
      if (m == 0) return refuse(fmt::format("`{}` is not a modifier", token));
      // A repeated modifier sets the same bit again and changes nothing.
      modifiers |= m;
      start = plus + 1;
      continue;
    }
    // Gives "ctrl+shift" a clearer refusal than key_of would.
    if (modifier(token) != 0) return refuse("no key after the modifiers");
    auto key = token == "+" ? std::optional(Accelerator{.key = Key::Character, .character = '+'}) : key_of(token);
    if (!key) return refuse(fmt::format("`{}` is not a key", token));
    key->modifiers = modifiers;
    return *key;
  }
  return refuse("an empty part");
}

}  // namespace bw::services::menu
