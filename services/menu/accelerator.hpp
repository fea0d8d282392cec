#pragma once
// Keyboard accelerators as pages write them ("CmdOrCtrl+Shift+S"), read into
// the modifiers and key that the backends render.
#include <string_view>

#include "base/result.hpp"
#include "platform/accelerator.hpp"

namespace bw::services::menu {

// Modifiers: CmdOrCtrl, CommandOrControl, Ctrl, Control, Cmd, Command (all the
// Control key here), Shift, Alt, Option, AltGr, Super, Meta. The last part is
// the key: a letter or digit, F1 to F24, a punctuation mark, or a named key
// (Plus, Space, Tab, Enter, Backspace, Delete, Escape, arrows, Home, End,
// PageUp, PageDown, Insert). Case does not matter. Fails with a text that
// names the accelerator.
[[nodiscard]] Result<platform::Accelerator> parse_accelerator(std::string_view accelerator);

}  // namespace bw::services::menu
