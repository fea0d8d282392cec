#pragma once
// Menu accelerators in Windows' terms: the text a menu shows after an item's
// label, and the entry of an accelerator table that sends the item's command.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/accelerator.hpp"

namespace bw::platform::win32 {

// The window property that holds a window's accelerator table (an HACCEL),
// which the UI loop translates key presses with.
inline constexpr wchar_t kAcceleratorTableProperty[] = L"BrindlewaxAccelerators";

// "Ctrl+Shift+S", "Alt+F4": Windows' names for the modifiers, in its order
// (Ctrl, Alt, Shift), and the key. Empty when the accelerator has no table
// entry, so that a menu never shows a key that does nothing.
[[nodiscard]] std::string accelerator_text(const Accelerator& accelerator);

// The table entry for `accelerator` that sends WM_COMMAND `command`, or nothing
// where Windows' tables cannot hold it: the Windows key and AltGr (which Windows
// reads as Ctrl+Alt) are not modifiers there. Punctuation is the key that
// carries it on the US layout, as Windows names its keys (VK_OEM_*).
[[nodiscard]] std::optional<ACCEL> accelerator_entry(const Accelerator& accelerator, WORD command);

}  // namespace bw::platform::win32
