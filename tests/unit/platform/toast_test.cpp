/*
 * Builds the expected toast XML from a template and compares it with the written document, then
 * checks the sound and application identity choices on their own. Whitespace counts in the
 * comparison, so the template here and the one in the code have to change together.
 */
#include <gtest/gtest.h>

#include "platform/toast.hpp"

namespace bw::platform {
namespace {

// The body goes into the third text and the second stays empty. An empty audio line still leaves
// its indentation and newline, which is what the Default sound produces.
std::string document(const std::string& audio_line, const std::string& title = "Hi",
                     const std::string& body = "", const std::string& binding = "ToastGeneric") {
  return "<toast duration=\"short\" >\n"
         "    <visual>\n"
         "        <binding template=\"" + binding + "\">\n"
         "        \n"
         "        <text id=\"1\">" + title + "</text><text id=\"2\"></text><text id=\"3\">" + body + "</text>\n"
         "        \n"
         "        </binding>\n"
         "    </visual>\n"
         "    " + audio_line + "\n"
         "    \n"
         "</toast>";
}

TEST(ToastDocument, IsWrittenByteForByteWithTheTitleAndBodyEscaped) {
  EXPECT_EQ(toast_document({"Hi", std::nullopt, std::nullopt}, 10),
            document(R"(<audio silent="true" />)"));
  // Both kinds of quote are escaped as well as the angle brackets and the ampersand, in title and
  // body alike.
  EXPECT_EQ(toast_document({"a<b & 'c'", std::string("say \"x\" > y"), std::nullopt}, 10),
            document(R"(<audio silent="true" />)", "a&lt;b &amp; &apos;c&apos;", "say &quot;x&quot; &gt; y"));
  EXPECT_EQ(toast_document({"Hi", std::string("there"), std::string("Mail")}, 10),
            document(R"(<audio src="ms-winsoundevent:Notification.Mail" />)", "Hi", "there"));
  EXPECT_EQ(toast_document({"Hi", std::nullopt, std::string("Default")}, 10), document(""));
}

TEST(ToastDocument, UsesTheLegacyTextTemplateBeforeVersion7) {
  EXPECT_EQ(toast_document({"Hi", std::nullopt, std::nullopt}, 6),
            document(R"(<audio silent="true" />)", "Hi", "", "ToastText04"));
  // 7 is the first version with the generic template, so 6 and 7 pin both sides of the boundary.
  EXPECT_EQ(toast_document({"Hi", std::nullopt, std::nullopt}, 7),
            document(R"(<audio silent="true" />)"));
}

TEST(ToastDocument, ChoosesTheAudioByTheExactSoundName) {
  const std::string silent = R"(<audio silent="true" />)";
  auto single = [](std::string n) { return "<audio src=\"ms-winsoundevent:Notification." + n + "\" />"; };
  auto looping = [](std::string n) { return "<audio src=\"ms-winsoundevent:Notification.Looping." + n + "\" />"; };
  // Alarm and Call sounds sit under Looping, the others do not. Their numbers run from 2 to 10
  // without leading zeros, so Alarm1, Alarm02 and Call0 are silent, as are a wrong case and a
  // trailing space. Default gives no audio element at all.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, silent},
      {"Default", ""},
      {"IM", single("IM")},
      {"Mail", single("Mail")},
      {"Reminder", single("Reminder")},
      {"SMS", single("SMS")},
      {"Alarm", looping("Alarm")},
      {"Alarm2", looping("Alarm2")},
      {"Alarm9", looping("Alarm9")},
      {"Alarm10", looping("Alarm10")},
      {"Call", looping("Call")},
      {"Call2", looping("Call2")},
      {"Call10", looping("Call10")},
      {"mail", silent},
      {"default", silent},
      {"Alarm1", silent},
      {"Alarm11", silent},
      {"Alarm02", silent},
      {"Call0", silent},
      {"Mail ", silent},
      {"", silent},
  };
  for (const auto& [sound, audio] : cases) {
    EXPECT_EQ(toast_audio(sound), audio) << sound.value_or("(absent)");
  }
}

TEST(ToastIdentity, BorrowsPowerShellsOnlyForDevelopmentBuildFolders) {
  const std::string id = "com.kestrune.brindlewax";
  const std::string dev(kDevelopmentToastIdentity);
  // The literal is repeated here so that a change to the constant does not pass unnoticed.
  EXPECT_EQ(dev, "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe");
  // The folder must end in exactly \target\debug or \target\release. A deeper deps folder, a
  // capital D, mytarget and forward slashes all fail that and keep the application's own identity.
  const std::pair<std::string, std::string> cases[] = {
      {R"(C:\src\brindlewax\target\debug)", dev},
      {R"(C:\src\brindlewax\target\release)", dev},
      {R"(C:\Program Files\Brindlewax)", id},
      {R"(C:\src\target\debug\deps)", id},
      {R"(C:\src\target\Debug)", id},
      {R"(C:\src\mytarget\debug)", id},
      {"C:/src/target/debug", id},
      {"", id},
  };
  for (const auto& [dir, expected] : cases) EXPECT_EQ(toast_app_identity(dir, id), expected) << dir;
}

}  // namespace
}  // namespace bw::platform
