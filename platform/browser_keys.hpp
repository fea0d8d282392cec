#pragma once
// The browser keys that a web view answers when the page leaves a key alone:
// reload, find, print, back and forward, full screen. Zoom and developer-tools keys are not
// among them, since the shell keeps those off.
#include <cstdint>
#include <optional>
#include <string>

namespace bw::platform {

enum class BrowserAction {
  Reload,
  ReloadBypassingCache,
  Find,          // open the find bar
  FindNext,
  FindPrevious,
  CloseFind,     // only while the find bar has the key
  Print,
  Back,
  Forward,
  ToggleFullscreen,  // leave full screen, or enter it again
};

// A key press with its key as an X keysym (what GDK calls a keyval), already
// lowered to its lower-case form, and the modifiers held.
struct KeyPress {
  std::uint32_t keysym = 0;
  bool control = false;
  bool shift = false;
  bool alt = false;
};

// Where the key arrived: in the page (after the page left it alone), or in the
// find bar's text field.
enum class KeyPlace { Page, FindBar };

// The action for `key`, or nothing when the key is not a browser key there.
[[nodiscard]] std::optional<BrowserAction> browser_action(const KeyPress& key, KeyPlace place);

// Mouse buttons 8 and 9 (X's side buttons) go back and forward.
[[nodiscard]] std::optional<BrowserAction> mouse_button_action(unsigned button);

}  // namespace bw::platform

namespace bw::platform {

// What the find bar says about its search: "No matches", "1 of 3", or, while
// the count is not known yet, nothing.
[[nodiscard]] std::string find_status_text(unsigned matches, unsigned current);

}  // namespace bw::platform
