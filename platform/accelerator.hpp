#pragma once
// The keyboard accelerator of a menu item: the modifiers held and one key, read
// once from the page's text ("CmdOrCtrl+Shift+S") by the menu service. Each
// backend renders it in its toolkit's own form.
#include <cstdint>

namespace bw::platform {

struct Accelerator {
  // The modifiers, as bits of `modifiers`. Pages' Cmd and Command are Control
  // here, Option is Alt, Meta is Super.
  enum Modifier : std::uint8_t {
    Control = 1 << 0,
    Shift = 1 << 1,
    Alt = 1 << 2,
    AltGr = 1 << 3,  // the third-level shift
    Super = 1 << 4,
  };

  enum class Key : std::uint8_t {
    Character,  // `character`
    Function,   // F1 to F24: `number`
    Space,
    Tab,
    Enter,
    Backspace,
    Delete,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
  };

  std::uint8_t modifiers = 0;
  Key key = Key::Character;
  // Key::Character: a lower-case ASCII letter, a digit, or one of + - = , . / \ ; ' [ ] `
  char character = 0;
  // Key::Function: 1 to 24.
  std::uint8_t number = 0;

  [[nodiscard]] bool has(Modifier m) const { return (modifiers & m) != 0; }
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

}  // namespace bw::platform
