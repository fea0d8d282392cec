// Menu accelerators rendered for Windows: the text after the label and the
// accelerator table's entry.
#include "platform/win32/accelerator_win32.hpp"

#include <gtest/gtest.h>

namespace bw::platform::win32 {
namespace {

using Key = Accelerator::Key;
constexpr std::uint8_t kControl = Accelerator::Control, kShift = Accelerator::Shift, kAlt = Accelerator::Alt;

TEST(WindowsAccelerators, ShowWindowsNamesAndSendTheirCommandFromTheVirtualKey) {
  struct Case {
    Accelerator accelerator;
    std::string text;
    BYTE flags;
    WORD key;
  };
  // The text puts Ctrl before Alt before Shift, however the flags were combined. A letter's
  // virtual key is its upper-case code, so 's' is bound as 'S'. The plus key is spelled out, since
  // + already joins the parts.
  const Case cases[] = {
      {{kShift | kControl, Key::Character, 's'}, "Ctrl+Shift+S", FVIRTKEY | FCONTROL | FSHIFT, 'S'},
      {{kAlt, Key::Function, 0, 4}, "Alt+F4", FVIRTKEY | FALT, VK_F4},
      {{kControl, Key::Function, 0, 24}, "Ctrl+F24", FVIRTKEY | FCONTROL, VK_F24},
      {{kControl, Key::Character, '1'}, "Ctrl+1", FVIRTKEY | FCONTROL, '1'},
      {{kControl, Key::Character, '+'}, "Ctrl+Plus", FVIRTKEY | FCONTROL, VK_OEM_PLUS},
      {{kControl, Key::Character, '['}, "Ctrl+[", FVIRTKEY | FCONTROL, VK_OEM_4},
      {{kShift | kAlt, Key::PageDown}, "Alt+Shift+PgDn", FVIRTKEY | FALT | FSHIFT, VK_NEXT},
      {{0, Key::Escape}, "Esc", FVIRTKEY, VK_ESCAPE},
      {{0, Key::Enter}, "Enter", FVIRTKEY, VK_RETURN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accelerator_text(c.accelerator), c.text);
    auto entry = accelerator_entry(c.accelerator, 7);
    // The entry is optional, so this must stop the test before the entry is read.
    ASSERT_TRUE(entry) << c.text;
    EXPECT_EQ(entry->fVirt, c.flags) << c.text;
    EXPECT_EQ(entry->key, c.key) << c.text;
    EXPECT_EQ(entry->cmd, 7) << c.text;
  }
}

TEST(WindowsAccelerators, KeysWindowsTablesCannotHoldAreNeitherBoundNorShown) {
  // An accelerator table has flags for Ctrl, Shift and Alt only, which rules out Super and AltGr,
  // and virtual keys for functions end at F24, which rules out 25.
  const Accelerator cases[] = {
      {Accelerator::Super, Key::Space},
      {Accelerator::AltGr, Key::Character, 'e'},
      {kControl, Key::Function, 0, 25},
      {kControl, Key::Character, '~'},
  };
  for (const Accelerator& a : cases) {
    EXPECT_FALSE(accelerator_entry(a, 1));
    // Text and entry have to agree: a shortcut shown without an entry would promise a key that
    // does nothing.
    EXPECT_EQ(accelerator_text(a), "");
  }
}

}  // namespace
}  // namespace bw::platform::win32
