/*
 * Translates an accelerator into a Win32 table entry and into the label shown in a menu. The label
 * is built only after the entry has been found possible, so the two agree on which keys are
 * supported. Both take the named keys from one table, which keeps code and text together.
 */
#include "platform/win32/accelerator_win32.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace bw::platform::win32 {
namespace {

using Key = Accelerator::Key;

// '+' and '=' share one key, so Ctrl with either gives the same entry; Shift is not added for '+'.
constexpr std::array<std::pair<char, WORD>, 12> kPunctuation{{
    {'+', VK_OEM_PLUS},  {'=', VK_OEM_PLUS}, {'-', VK_OEM_MINUS}, {',', VK_OEM_COMMA},
    {'.', VK_OEM_PERIOD}, {'/', VK_OEM_2},   {'\\', VK_OEM_5},    {';', VK_OEM_1},
    {'\'', VK_OEM_7},    {'[', VK_OEM_4},    {']', VK_OEM_6},     {'`', VK_OEM_3},
}};

struct NamedKey {
  Key key;
  WORD code;
  std::string_view text;
};

constexpr std::array<NamedKey, 15> kNamed{{
    {Key::Space, VK_SPACE, "Space"},    {Key::Tab, VK_TAB, "Tab"},        {Key::Enter, VK_RETURN, "Enter"},
    {Key::Backspace, VK_BACK, "Backspace"}, {Key::Delete, VK_DELETE, "Del"}, {Key::Escape, VK_ESCAPE, "Esc"},
    {Key::Up, VK_UP, "Up"},             {Key::Down, VK_DOWN, "Down"},     {Key::Left, VK_LEFT, "Left"},
    {Key::Right, VK_RIGHT, "Right"},    {Key::Home, VK_HOME, "Home"},     {Key::End, VK_END, "End"},
    {Key::PageUp, VK_PRIOR, "PgUp"},    {Key::PageDown, VK_NEXT, "PgDn"}, {Key::Insert, VK_INSERT, "Ins"},
}};

// The virtual-key code of the accelerator's key, or 0.
WORD virtual_key(const Accelerator& a) {
  const char c = a.character;
  switch (a.key) {
    case Key::Character:
      // Virtual-key codes of letters and digits equal their uppercase ASCII codes. An uppercase
      // letter in the accelerator matches no branch here and yields 0.
      if (c >= 'a' && c <= 'z') return static_cast<WORD>('A' + (c - 'a'));
      if (c >= '0' && c <= '9') return static_cast<WORD>(c);
      for (const auto& [mark, code] : kPunctuation) {
        if (mark == c) return code;
      }
      return 0;
    case Key::Function:
      // The function key codes are consecutive: 5 gives VK_F1 + 4, which is VK_F5, while 0 or 25
      // gives no key.
      return a.number >= 1 && a.number <= 24 ? static_cast<WORD>(VK_F1 + a.number - 1) : 0;
    default:
      for (const NamedKey& k : kNamed) {
        if (k.key == a.key) return k.code;
      }
      return 0;
  }
}

std::string key_text(const Accelerator& a) {
  switch (a.key) {
    case Key::Character:
      if (a.character >= 'a' && a.character <= 'z') return std::string(1, static_cast<char>(a.character - 'a' + 'A'));
      // A bare plus sign would read as another separator, "Ctrl++" instead of "Ctrl+Plus".
      return a.character == '+' ? "Plus" : std::string(1, a.character);
    case Key::Function:
      return "F" + std::to_string(a.number);
    default:
      for (const NamedKey& k : kNamed) {
        if (k.key == a.key) return std::string(k.text);
      }
      return {};
  }
}

}  // namespace

std::optional<ACCEL> accelerator_entry(const Accelerator& a, WORD command) {
  // Dropping these modifiers instead would make Super+S fire on a plain S.
  if (a.has(Accelerator::Super) || a.has(Accelerator::AltGr)) return std::nullopt;
  const WORD key = virtual_key(a);
  if (key == 0) return std::nullopt;
  // FVIRTKEY makes the table read the key as a virtual-key code rather than a character code.
  BYTE flags = FVIRTKEY;
  if (a.has(Accelerator::Control)) flags |= FCONTROL;
  if (a.has(Accelerator::Alt)) flags |= FALT;
  if (a.has(Accelerator::Shift)) flags |= FSHIFT;
  return ACCEL{flags, key, command};
}

std::string accelerator_text(const Accelerator& a) {
  // The command does not affect whether an entry exists, so 0 serves for this test.
  if (!accelerator_entry(a, 0)) return {};
  std::string text;
  if (a.has(Accelerator::Control)) text += "Ctrl+";
  if (a.has(Accelerator::Alt)) text += "Alt+";
  if (a.has(Accelerator::Shift)) text += "Shift+";
  return text + key_text(a);
}

}  // namespace bw::platform::win32
