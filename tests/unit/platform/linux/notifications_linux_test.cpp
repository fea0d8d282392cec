/*
 * Compares the arguments of a desktop notification, printed as GVariant text, with tuples written
 * out by hand. One helper builds the notification and has it printed, the other wraps the expected
 * hints, title and body in the parts that stay the same, so a test states only what it varies. The
 * last test needs an action, an id to replace and the silent and interaction flags, so it builds
 * its notification itself and spells out the whole tuple.
 */
#include <gtest/gtest.h>

#include "platform/linux/notifications_linux.hpp"

namespace bw::platform::linux_notifications {
namespace {

std::string parameters(std::optional<std::string> sound, std::string title = "Hi", std::string body = "") {
  // The braces fill the notification by field order: application name, identifier, title, body,
  // sound.
  return notify_parameters_text({"brindlewax", "com.kestrune.brindlewax", std::move(title), std::move(body),
                                 std::move(sound)});
}

// Title and body are given in printed form, with their quotes. Hints follow the desktop-entry hint
// and so begin with a comma; an empty text adds none. The 0 means that no earlier notice is
// replaced, and -1 leaves the display time to the server.
std::string expected(std::string hints, std::string title = "'Hi'", std::string body = "''") {
  return "('brindlewax', 0, 'com.kestrune.brindlewax', " + title + ", " + body + ", [], {'desktop-entry': <'com.kestrune.brindlewax'>" +
         hints + "}, -1)";
}

TEST(LinuxNotify, SendsTitleBodyAppNameAndDesktopEntry) {
  EXPECT_EQ(parameters(std::nullopt), expected(", 'suppress-sound': <true>"));
  // GVariant prints a text that contains a single quote in double quotes, and a line feed as a
  // backslash and an n.
  EXPECT_EQ(parameters(std::nullopt, "a<b & 'c'", "two\nlines"),
            expected(", 'suppress-sound': <true>", "\"a<b & 'c'\"", "'two\\nlines'"));
}

TEST(LinuxNotify, EscapesTheBodyForTheServersMarkupAndKeepsTheSummaryPlain) {
  // An entity already in the body is escaped again, &amp; to &amp;amp;, so the user sees the
  // characters that were passed.
  EXPECT_EQ(parameters(std::nullopt, "a<b & c", "a<b & c <b>bold</b> &amp;"),
            expected(", 'suppress-sound': <true>", "'a<b & c'", "'a&lt;b &amp; c &lt;b&gt;bold&lt;/b&gt; &amp;amp;'"));
  // Quotes need no entity in element content.
  EXPECT_EQ(parameters(std::nullopt, "Hi", "say \"hi\""),
            expected(", 'suppress-sound': <true>", "'Hi'", "'say \"hi\"'"));
}

TEST(LinuxNotify, MapsKnownSoundNamesExactlyAndSilencesTheRest) {
  // Names match by case and in full: Alarm2 and Alarm10 are known, but Alarm1, Alarm11 and Call01
  // are not. "Default" adds no hint at all, which leaves the sound to the server.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, ", 'suppress-sound': <true>"},
      {"Default", ""},
      {"Mail", ", 'sound-name': <'message-new-email'>"},
      {"IM", ", 'sound-name': <'message-new-instant'>"},
      {"SMS", ", 'sound-name': <'message-new-instant'>"},
      {"Reminder", ", 'sound-name': <'alarm-clock-elapsed'>"},
      {"Alarm", ", 'sound-name': <'alarm-clock-elapsed'>"},
      {"Alarm2", ", 'sound-name': <'alarm-clock-elapsed'>"},
      {"Alarm10", ", 'sound-name': <'alarm-clock-elapsed'>"},
      {"Call", ", 'sound-name': <'phone-incoming-call'>"},
      {"Call7", ", 'sound-name': <'phone-incoming-call'>"},
      {"Call10", ", 'sound-name': <'phone-incoming-call'>"},
      {"mail", ", 'suppress-sound': <true>"},
      {"default", ", 'suppress-sound': <true>"},
      {"Alarm1", ", 'suppress-sound': <true>"},
      {"Alarm11", ", 'suppress-sound': <true>"},
      {"Call01", ", 'suppress-sound': <true>"},
      {"", ", 'suppress-sound': <true>"},
  };
  for (const auto& [sound, hints] : cases) {
    EXPECT_EQ(parameters(sound), expected(hints)) << sound.value_or("(absent)");
  }
}

TEST(LinuxNotify, SilencesASilentNoticeAndKeepsOneThatRequiresInteraction) {
  DesktopNotification n{"brindlewax", "com.kestrune.brindlewax", "Hi", "", "Mail"};
  // Silence wins over the sound: "Mail" yields no sound-name here, only suppress-sound.
  n.silent = true;
  n.require_interaction = true;
  // The 7 takes the place of the 0 for a new notice, the action is flattened to its key and label,
  // and urgency 2 is the critical level.
  EXPECT_EQ(notify_parameters_text(n, {{"default", "Show"}}, 7),
            "('brindlewax', 7, 'com.kestrune.brindlewax', 'Hi', '', ['default', 'Show'], "
            "{'desktop-entry': <'com.kestrune.brindlewax'>, 'suppress-sound': <true>, 'urgency': <byte 0x02>}, -1)");
}

}  // namespace
}  // namespace bw::platform::linux_notifications
