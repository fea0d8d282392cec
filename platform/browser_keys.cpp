/*
 * Maps key presses and side mouse buttons to browser actions, and words the find bar's match
 * count. The functions keep no state and only return a value, so carrying out an action is left to
 * the caller. An empty result means the input has no browser action.
 */
#include "platform/browser_keys.hpp"

#include "base/i18n.hpp"

namespace bw::platform {
namespace {

// X keysyms.
constexpr std::uint32_t kF3 = 0xffc0;
constexpr std::uint32_t kF5 = 0xffc2;
constexpr std::uint32_t kF11 = 0xffc8;
constexpr std::uint32_t kLeft = 0xff51;
constexpr std::uint32_t kRight = 0xff53;
constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kKeypadEnter = 0xff8d;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kBrowserBack = 0x1008ff26;
constexpr std::uint32_t kBrowserForward = 0x1008ff27;
constexpr std::uint32_t kBrowserReload = 0x1008ff73;

std::optional<BrowserAction> find_step(bool shift) {
  return shift ? BrowserAction::FindPrevious : BrowserAction::FindNext;
}

}  // namespace

std::optional<BrowserAction> browser_action(const KeyPress& key, KeyPlace place) {
  // Shift is left out on purpose, since several keys below use it to pick a variant; cases that
  // must refuse it test it themselves.
  const bool plain = !key.control && !key.alt;
  // Keys not taken here fall through to the shared table, so F5 or Ctrl+G also works from the find
  // bar.
  if (place == KeyPlace::FindBar) {
    if ((key.keysym == kReturn || key.keysym == kKeypadEnter) && plain) return find_step(key.shift);
    if (key.keysym == kEscape && plain && !key.shift) return BrowserAction::CloseFind;
  }
  switch (key.keysym) {
    case kF5:
      if (plain) return key.shift ? BrowserAction::ReloadBypassingCache : BrowserAction::Reload;
      break;
    case kF11:
      if (plain && !key.shift) return BrowserAction::ToggleFullscreen;
      break;
    case kBrowserReload:
      if (plain) return BrowserAction::Reload;
      break;
    case kF3:
      if (plain) return find_step(key.shift);
      break;
    case kLeft:
      if (key.alt && !key.control && !key.shift) return BrowserAction::Back;
      break;
    case kRight:
      if (key.alt && !key.control && !key.shift) return BrowserAction::Forward;
      break;
    // Dedicated back and forward keys act whatever modifiers are held.
    case kBrowserBack:
      return BrowserAction::Back;
    case kBrowserForward:
      return BrowserAction::Forward;
    // Letter keysyms equal their ASCII codes and arrive lowered, so Ctrl+Shift+R matches 'r' with
    // `shift` set and reloads bypassing the cache.
    case 'r':
      if (key.control && !key.alt) return key.shift ? BrowserAction::ReloadBypassingCache : BrowserAction::Reload;
      break;
    case 'f':
      if (key.control && !key.alt && !key.shift) return BrowserAction::Find;
      break;
    case 'g':
      if (key.control && !key.alt) return find_step(key.shift);
      break;
    case 'p':
      if (key.control && !key.alt && !key.shift) return BrowserAction::Print;
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<BrowserAction> mouse_button_action(unsigned button) {
  if (button == 8) return BrowserAction::Back;
  if (button == 9) return BrowserAction::Forward;
  return std::nullopt;
}

}  // namespace bw::platform

namespace bw::platform {

std::string find_status_text(unsigned matches, unsigned current) {
  if (matches == 0) return tr("No matches");
  // A position outside 1 to `matches` is shown as the first: 5 with 3 matches gives "1 of 3".
  if (current == 0 || current > matches) current = 1;
  // Translators: the match shown and the number of matches found in the page.
  return trf("{0} of {1}", current, matches);
}

}  // namespace bw::platform
