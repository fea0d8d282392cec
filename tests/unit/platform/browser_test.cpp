// The pure decisions behind the web view's browser parts: keys, crash recovery,
// permission questions and spelling languages.
#include <gtest/gtest.h>

#include <map>

#include "platform/browser_keys.hpp"
#include "platform/crash_recovery.hpp"
#include "platform/permissions.hpp"
#include "platform/spelling.hpp"

namespace bw::platform {
namespace {

// X11 keysyms. Letters and signs in the cases use their character literals, because keysyms in the
// Latin-1 range equal the character code.
constexpr std::uint32_t kF3 = 0xffc0, kF5 = 0xffc2, kLeft = 0xff51, kRight = 0xff53, kReturn = 0xff0d,
                        kEscape = 0xff1b, kF11 = 0xffc8;

TEST(BrowserKeys, ThePageKeysMapToTheirActions) {
  using A = BrowserAction;
  // The flags after the keysym are control, shift and alt, in that order; those left out are
  // false.
  struct Case {
    KeyPress key;
    std::optional<A> action;
  };
  // Modifiers must match exactly: F11 alone toggles fullscreen but does nothing with Control or
  // Alt, and Control+F does nothing once Alt is added.
  const Case cases[] = {
      {{kF5}, A::Reload},
      {{'r', true}, A::Reload},
      {{kF5, false, true}, A::ReloadBypassingCache},
      {{'r', true, true}, A::ReloadBypassingCache},
      {{'f', true}, A::Find},
      {{kF3}, A::FindNext},
      {{kF3, false, true}, A::FindPrevious},
      {{'g', true}, A::FindNext},
      {{'g', true, true}, A::FindPrevious},
      {{'p', true}, A::Print},
      {{kLeft, false, false, true}, A::Back},
      {{kRight, false, false, true}, A::Forward},
      {{kF11}, A::ToggleFullscreen},
      {{kF11, true}, std::nullopt},
      {{kF11, false, false, true}, std::nullopt},
      // Not browser keys: plain letters, arrows without Alt, zoom, developer tools.
      {{'r'}, std::nullopt},
      {{'f'}, std::nullopt},
      {{kLeft}, std::nullopt},
      {{kReturn}, std::nullopt},
      {{kEscape}, std::nullopt},
      {{'+', true}, std::nullopt},
      {{'=', true}, std::nullopt},
      {{'-', true}, std::nullopt},
      {{'0', true}, std::nullopt},
      {{'i', true, true}, std::nullopt},
      {{0xffc9 /* F12 */}, std::nullopt},
      {{'f', true, false, true}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browser_action(c.key, KeyPlace::Page), c.action)
        << std::hex << c.key.keysym << " ctrl " << c.key.control << " shift " << c.key.shift << " alt " << c.key.alt;
  }
}

// Enter and Escape act only here; the page cases above expect nothing for them. F3 works in both
// places, and a plain letter gives no action.
TEST(BrowserKeys, TheFindBarStepsWithEnterAndClosesWithEscape) {
  EXPECT_EQ(browser_action({kReturn}, KeyPlace::FindBar), BrowserAction::FindNext);
  EXPECT_EQ(browser_action({kReturn, false, true}, KeyPlace::FindBar), BrowserAction::FindPrevious);
  EXPECT_EQ(browser_action({kEscape}, KeyPlace::FindBar), BrowserAction::CloseFind);
  EXPECT_EQ(browser_action({kF3}, KeyPlace::FindBar), BrowserAction::FindNext);
  EXPECT_EQ(browser_action({'a'}, KeyPlace::FindBar), std::nullopt);
}

TEST(BrowserKeys, TheMouseSideButtonsGoBackAndForward) {
  EXPECT_EQ(mouse_button_action(8), BrowserAction::Back);
  EXPECT_EQ(mouse_button_action(9), BrowserAction::Forward);
  // Buttons 1 and 3 are the ordinary left and right ones, which must give no browser action.
  EXPECT_EQ(mouse_button_action(1), std::nullopt);
  EXPECT_EQ(mouse_button_action(3), std::nullopt);
}

TEST(BrowserKeys, TheFindStatusCountsMatches) {
  EXPECT_EQ(find_status_text(0, 0), "No matches");
  EXPECT_EQ(find_status_text(3, 1), "1 of 3");
  EXPECT_EQ(find_status_text(3, 3), "3 of 3");
  // Matches exist but none is current yet: the text counts from the first instead of showing "0 of
  // 3".
  EXPECT_EQ(find_status_text(3, 0), "1 of 3");
}

TEST(CrashRecovery, ReloadsOnlyAPageThatRanForThirtySeconds) {
  using namespace std::chrono_literals;
  // Times are passed in as offsets from a fixed point, so the test never sleeps or reads a clock.
  const CrashRecovery::Clock::time_point t0{};
  struct Case {
    std::optional<std::chrono::seconds> ran;  // nothing: no page had started
    WebProcessEnd end;
    CrashResponse response;
  };
  // The limit is inclusive: 29 seconds shows the page, 30 reloads. Reaching the memory limit
  // follows the same rule as a crash, while an end caused by the shell reloads whatever the
  // running time.
  const Case cases[] = {
      {29s, WebProcessEnd::Crashed, CrashResponse::ShowPage},
      {30s, WebProcessEnd::Crashed, CrashResponse::ReloadNow},
      {600s, WebProcessEnd::MemoryLimit, CrashResponse::ReloadNow},
      {1s, WebProcessEnd::MemoryLimit, CrashResponse::ShowPage},
      {std::nullopt, WebProcessEnd::Crashed, CrashResponse::ShowPage},
      // The user asked for the reload.
      {1s, WebProcessEnd::ByShell, CrashResponse::ReloadNow},
      {std::nullopt, WebProcessEnd::ByShell, CrashResponse::ReloadNow},
  };
  for (const Case& c : cases) {
    CrashRecovery recovery;
    if (c.ran) recovery.page_started(t0);
    // With no page started, the end is placed at 100 seconds, well past the limit. ShowPage for a
    // crash then has to come from the missing start, not from a short run.
    EXPECT_EQ(recovery.web_process_ended(c.end, t0 + c.ran.value_or(100s)), c.response);
  }
}

TEST(CrashRecovery, APageThatCrashesAgainWhileItLoadsIsNotReloadedInALoop) {
  using namespace std::chrono_literals;
  const CrashRecovery::Clock::time_point t0{};
  CrashRecovery recovery;
  recovery.page_started(t0);
  // 45 seconds is past the limit, so this reloads and sets up the rest. The next crash, at 46
  // seconds, is also more than 30 after t0, so it gets ShowPage only if this end has cleared the
  // recorded start.
  ASSERT_EQ(recovery.web_process_ended(WebProcessEnd::Crashed, t0 + 45s), CrashResponse::ReloadNow);
  // The reload crashes before its page is committed, then once more soon after.
  EXPECT_EQ(recovery.web_process_ended(WebProcessEnd::Crashed, t0 + 46s), CrashResponse::ShowPage);
  // The new page counts from its own start: 52 - 50 = 2 seconds, too short for another reload.
  recovery.page_started(t0 + 50s);
  EXPECT_EQ(recovery.web_process_ended(WebProcessEnd::Crashed, t0 + 52s), CrashResponse::ShowPage);
}

TEST(Permissions, TheQuestionNamesTheOriginAndWhatItWants) {
  using K = PermissionKind;
  const std::string origin = "https://app.example";
  auto q = [&](std::initializer_list<K> kinds) {
    return permission_question(origin, std::vector<K>(kinds));
  };
  // The origin keeps its own direction in a right-to-left sentence.
  const std::string who = "\u2068https://app.example\u2069";
  // The two characters around the origin are Unicode's first strong isolate and its closing mark.
  // They are part of the expected text, so a comparison without them fails.
  EXPECT_EQ(q({K::Location}), who + " wants to know your location.");
  // Camera and microphone share one sentence. Kinds that need different wording, such as location
  // and clipboard below, get a sentence each, and each names the origin again.
  EXPECT_EQ(q({K::Camera, K::Microphone}), who + " wants to use your camera and microphone.");
  EXPECT_EQ(q({K::Microphone}), who + " wants to use your microphone.");
  EXPECT_EQ(q({K::ScreenCapture}), who + " wants to share your screen.");
  EXPECT_EQ(q({K::IdleDetection}), who + " wants to know when you are away from your computer.");
  EXPECT_EQ(q({K::Location, K::Clipboard}),
            who + " wants to know your location. " + who + " wants to read your clipboard.");
  // An empty list still gives a full question, so the user is never shown a blank one.
  EXPECT_EQ(q({}), who + " wants to use a feature that needs your permission.");
}

TEST(Permissions, EveryKindHasANameThatReadsBack) {
  // Relies on the kinds being numbered from 0 without gaps and on IdleDetection being the last. A
  // kind added after it is covered only when this bound moves.
  for (int k = 0; k <= static_cast<int>(PermissionKind::IdleDetection); ++k) {
    auto kind = static_cast<PermissionKind>(k);
    EXPECT_EQ(permission_kind_from_name(permission_kind_name(kind)), kind);
  }
  EXPECT_EQ(permission_kind_from_name("gps"), std::nullopt);
}

// Keeps answers by kind alone and ignores the origin, so it suits tests with a single origin. The
// map is public so that a test can set or erase answers directly.
class MapMemory : public PermissionMemory {
 public:
  std::optional<PermissionAnswer> recall(std::string_view, PermissionKind kind) const override {
    auto it = answers.find(kind);
    return it == answers.end() ? std::nullopt : std::optional(it->second);
  }
  void remember(std::string_view, PermissionKind kind, PermissionAnswer a) override { answers[kind] = a; }
  void forget(std::string_view, PermissionKind kind) override { answers.erase(kind); }
  std::vector<std::pair<PermissionKind, PermissionAnswer>> remembered(std::string_view) const override {
    // The map is ordered by kind, so the list comes out in enumerator order, not in the order of
    // the answers.
    return {answers.begin(), answers.end()};
  }
  std::map<PermissionKind, PermissionAnswer> answers;
};

TEST(Permissions, ARequestForSeveralKindsIsAnsweredOnlyWhenEachIs) {
  using K = PermissionKind;
  using A = PermissionAnswer;
  MapMemory m;
  const std::vector<K> both{K::Camera, K::Microphone};
  // Allow needs an answer for each kind asked: with none, or with only the camera allowed, the
  // result is nothing and the question is still open.
  EXPECT_EQ(recall_all(m, "o", both), std::nullopt);
  m.answers[K::Camera] = A::Allow;
  EXPECT_EQ(recall_all(m, "o", both), std::nullopt);
  m.answers[K::Microphone] = A::Allow;
  EXPECT_EQ(recall_all(m, "o", both), A::Allow);
  m.answers[K::Microphone] = A::Deny;
  EXPECT_EQ(recall_all(m, "o", both), A::Deny);
  // One Deny settles the whole request, even while the camera has no answer.
  m.answers.erase(K::Camera);
  EXPECT_EQ(recall_all(m, "o", both), A::Deny);
}

TEST(Spelling, EachLanguageFindsAnInstalledDictionaryOfItsLanguageAndEnglishIsTheFallback) {
  // de_BE stands before de_DE and en_GB before en_US, so a search that took the first entry of a
  // language would fail the first case.
  const std::vector<std::string> installed{"de_BE", "de_DE", "de_LU", "en_GB", "en_US", "pt_BR", "fr", "sv_FI"};
  struct Case {
    std::vector<std::string> languages;
    std::vector<std::string> dictionaries;
  };
  // In the third case de_CH is not installed and falls back to de_DE; "de" then finds the same
  // dictionary, which is listed only once. English is added only when no language matched, so "pt"
  // alone gives just pt_BR.
  const Case cases[] = {
      {{"de", "en"}, {"de_DE", "en_US"}},   // the language's home country, English's is en_US
      {{"de_LU"}, {"de_LU"}},               // its own dictionary
      {{"de_CH", "de"}, {"de_DE"}},         // another of its language, once
      {{"pt"}, {"pt_BR"}},                  // no pt_PT: another of the language
      {{"fr_CA"}, {"fr"}},                  // the language's own
      {{"sv"}, {"sv_FI"}},
      {{"en_GB", "de"}, {"en_GB", "de_DE"}},  // order kept
      {{"ja", "ko"}, {"en_US"}},            // nothing matches: English
      {{}, {"en_US"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spelling_dictionaries(c.languages, installed), c.dictionaries) << ::testing::PrintToString(c.languages);
  }
  // With both installed, pt_PT wins although pt_BR comes first in the list.
  const std::vector<std::string> portuguese{"pt_BR", "pt_PT"};
  EXPECT_EQ(spelling_dictionaries(std::vector<std::string>{"pt"}, portuguese), std::vector<std::string>{"pt_PT"});
  // The English fallback follows what is installed: without en_US it takes en_GB. With no
  // dictionaries at all, the last check still expects en_US.
  const std::vector<std::string> british{"en_GB"};
  EXPECT_EQ(spelling_dictionaries(std::vector<std::string>{"ja"}, british), std::vector<std::string>{"en_GB"});
  EXPECT_EQ(spelling_dictionaries(std::vector<std::string>{"de"}, {}), std::vector<std::string>{"en_US"});
}

TEST(Spelling, StartsAfterTheFirstPageTheShellDoesNotServeOrItsSecondPage) {
  // The schemes of pages the shell serves itself. An address with another scheme, or an empty one,
  // does not count as its own.
  const std::vector<std::string> own{"bridge", "ipc"};
  struct Case {
    std::string_view url;
    int own_pages_before;
    bool starts;
  };
  // The count excludes the current page: a bridge page with 0 before it is the first and does not
  // start spelling, and with 1 before it is the second and does. For other pages the count makes
  // no difference in these cases.
  for (const Case& c : {Case{"bridge://localhost/", 0, false},      // the start page hands over
                        Case{"http://127.0.0.1:8765/", 1, true},   // the hosted application
                        Case{"https://app.example/", 0, true},     // no start page before it
                        Case{"bridge://localhost/app", 1, true},   // an application served locally
                        Case{"", 0, true}}) {                      // a page with no address yet
    EXPECT_EQ(spelling_starts_after(c.url, own, c.own_pages_before), c.starts) << c.url;
  }
}

}  // namespace
}  // namespace bw::platform
