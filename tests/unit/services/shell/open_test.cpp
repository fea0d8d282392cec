/*
 * Checks which addresses may be opened and where they are sent. Settings are turned into an
 * optional pattern, open_address tests the address against it, and an admitted address goes to a
 * named program, the file manager or the default handler. FakeLauncher stands in for the desktop
 * and records the calls in order, so a test can also show that a refused address reached nothing.
 * The last test takes the same path through the shell service.
 */
#include "services/shell/open.hpp"
#include "services/shell/shell_service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw::services::shell {
namespace {

// The outer dereference opens the Result and the inner one the optional, which is empty when
// opening is disabled.
Regex default_pattern() {
  auto p = open_pattern_from_settings(nullptr);
  return std::move(**p);
}

TEST(OpenPattern, TheDefaultAdmitsWebMailAndTelephoneAddressesOnly) {
  const Regex pattern = default_pattern();
  EXPECT_EQ(pattern.source(), kDefaultOpenPattern);
  // The rows with a leading space and a capital scheme show that the match starts at the first
  // character and is case-sensitive.
  struct Case {
    std::string path;
    bool admitted;
  };
  const Case cases[] = {
      {"https://example.org", true},
      {"http://example.org/a?b#c", true},
      {"mailto:someone", true},
      {"tel:15551234", true},
      {"https://\xC3\xA9t\xC3\xA9.example", true},  // a Unicode word character
      {"https://x", false},                          // one character after the scheme
      {"HTTPS://example.org", false},
      {"https://-x.org", false},
      {"file:///C:/Windows", false},
      {"tel:+15551234", false},
      {"ftp://example.org/", false},
      {"javascript:alert(1)", false},
      {" https://example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pattern.search(c.path), c.admitted) << c.path;
}

TEST(OpenPattern, AConfiguredStringIsAnchoredAtBothEnds) {
  auto pattern = open_pattern_from_settings(Json{{"open", R"(https://example\.org/.*)"}});
  ASSERT_TRUE(pattern && *pattern);
  const Regex& p = **pattern;
  // The configured text is wrapped in ^ and $, so search() has to match the whole address here.
  EXPECT_EQ(p.source(), R"(^https://example\.org/.*$)");
  EXPECT_TRUE(p.search("https://example.org/a"));
  EXPECT_FALSE(p.search("xhttps://example.org/a"));
  // The end anchor does not match before a final newline, as it does in some regex dialects.
  EXPECT_FALSE(p.search("https://example.org/a\n"));
  EXPECT_FALSE(p.search("https://example.org/a\nmore"));
}

TEST(OpenPattern, SettingsSelectDefaultNoneOrAFault) {
  EXPECT_EQ((*open_pattern_from_settings(Json{{"open", true}}))->source(), kDefaultOpenPattern);
  EXPECT_EQ((*open_pattern_from_settings(Json::object()))->source(), kDefaultOpenPattern);
  // Disabled is a successful Result holding an empty optional, distinct from the failure that a
  // malformed pattern gives.
  EXPECT_FALSE(open_pattern_from_settings(Json{{"open", false}})->has_value());
  auto bad = open_pattern_from_settings(Json{{"open", "(unclosed"}});
  ASSERT_FALSE(bad);
  // The message quotes the pattern with its anchors added, not the text as configured.
  EXPECT_TRUE(bad.error().message.starts_with("invalid regex ^(unclosed$: ")) << bad.error().message;
}

TEST(OpenWith, NamesAreLookedUpLowerCased) {
  struct Case {
    std::string with;
    std::optional<std::string_view> program;
  };
  // "Google Chrome" becomes "google chrome" before the lookup and maps to the program
  // google-chrome. The program's own name is not an accepted spelling, so "google-chrome" finds
  // nothing.
  const Case cases[] = {
      {"Google Chrome", "google-chrome"}, {"chrome", "google-chrome"}, {"FIREFOX", "firefox"},
      {"xdg-open", "xdg-open"},           {"gio", "gio"},              {"kde-open", "kde-open"},
      {"wslview", "wslview"},             {"chromium", "chromium"},    {"safari", "safari"},
      {"open", "open"},                   {"start", "start"},          {"gnome-open", "gnome-open"},
      {"edge", std::nullopt},             {"google-chrome", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(program_for(c.with), c.program) << c.with;
}

// Records which desktop operation an address went to; answers at once.
class FakeLauncher final : public platform::Launcher {
 public:
  // Mutable because the launcher's operations are const, yet each call has to be recorded.
  mutable std::vector<std::string> calls;
  bool folder = false;
  bool file_manager_fails = false;
  bool default_fails = false;

  void open_default(std::string_view a, Done done) const override {
    calls.push_back("default " + std::string(a));
    if (default_fails) return done(fail("No such file or directory (os error 2)"));
    done({});
  }
  void show_folder(std::string_view p, Done done) const override {
    calls.push_back("folder " + std::string(p));
    if (file_manager_fails) return done(fail("The name is not activatable"));
    done({});
  }
  // Gives its result directly, whereas the two operations above report through a callback.
  Result<> open_with(std::string_view program, std::string_view a) const override {
    calls.push_back(std::string(program) + " " + std::string(a));
    return {};
  }
  bool is_folder(std::string_view) const override { return folder; }
};

// Fails the test if the callback runs twice, and returns "no answer" if it has not run by the time
// open_address returns. This works because the fake answers before returning.
Result<> opened(const std::optional<Regex>& pattern, std::string_view path, std::optional<std::string_view> program,
                const platform::Launcher& launcher) {
  std::optional<Result<>> answer;
  open_address(pattern, path, program, launcher, [&](Result<> r) {
    EXPECT_FALSE(answer.has_value()) << "answered twice";
    answer = std::move(r);
  });
  return answer.value_or(fail("no answer"));
}

TEST(OpenAddress, GoesToTheNamedProgramTheFileManagerOrTheDefaultHandler) {
  auto pattern = open_pattern_from_settings(Json{{"open", "/.*|https://.*"}});
  FakeLauncher launcher;
  ASSERT_TRUE(opened(*pattern, "https://a.org", "google-chrome", launcher));
  launcher.folder = true;
  ASSERT_TRUE(opened(*pattern, "/home", std::nullopt, launcher));
  // A failing file manager is not the end: the same path goes to the default handler, and since
  // that succeeds the overall answer is success.
  launcher.file_manager_fails = true;
  ASSERT_TRUE(opened(*pattern, "/home", std::nullopt, launcher));
  launcher.folder = false;
  // With no fallback left, the default handler's error is passed on with a prefix.
  launcher.default_fails = true;
  EXPECT_EQ(opened(*pattern, "/missing", std::nullopt, launcher),
            fail("Scoped shell IO error: No such file or directory (os error 2)"));
  // The second "folder /home" and the "default /home" after it both come from the one call in
  // which the file manager failed.
  EXPECT_EQ(launcher.calls, (std::vector<std::string>{"google-chrome https://a.org", "folder /home", "folder /home",
                                                      "default /home", "default /missing"}));
}

TEST(OpenAddress, RefusesWhatThePatternDoesNotAdmitAndEverythingWhenDisabled) {
  FakeLauncher launcher;
  // The refusal quotes the pattern that was not met; with opening disabled there is none, and the
  // fixed text "bridge^" takes its place.
  EXPECT_EQ(opened(default_pattern(), "https://x", std::nullopt, launcher),
            fail(std::string("Scoped command argument at position 0 was found, but failed regex validation ") +
                 std::string(kDefaultOpenPattern)));
  EXPECT_EQ(opened(std::nullopt, "https://example.org", std::nullopt, launcher),
            fail("Scoped command argument at position 0 was found, but failed regex validation bridge^"));
  // The pattern is tested before anything is launched, so neither refusal reaches the launcher.
  EXPECT_TRUE(launcher.calls.empty());
}

TEST(OpenLink, OpensOnlyWhatTheOpenPatternAdmitsWithTheDefaultHandler) {
  FakeLauncher launcher;
  ShellDeps deps;
  // The service gets a plain pointer, so the launcher is declared first and outlives it.
  deps.launcher = &launcher;
  auto shell = ShellService::create(std::move(deps));
  ASSERT_TRUE(shell);
  (*shell)->open_link("https://example.org/about");
  (*shell)->open_link("file:///etc/passwd");
  (*shell)->open_link("javascript:alert(1)");
  // No settings were given, so the default pattern applies; the two refused links show up only as
  // calls that are absent.
  EXPECT_EQ(launcher.calls, std::vector<std::string>{"default https://example.org/about"});
}

}  // namespace
}  // namespace bw::services::shell
