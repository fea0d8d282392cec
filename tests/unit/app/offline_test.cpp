/*
 * Checks the pages shown in place of the hosted application when it cannot be loaded or has
 * crashed, and the recovery that keeps trying to load it. The text tests compare the reason, the
 * advice and the escaped markup. The recovery tests drive OfflineRecovery through a fixture with a
 * fake timer and a clock moved by hand, then read back which addresses were loaded and which
 * delays were asked for, so no test waits in real time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/offline.hpp"

namespace bw::app {
namespace {

using platform::LoadFailure;
using platform::LoadFailureKind;
using namespace std::chrono_literals;

constexpr std::string_view kHosted = "https://app.example.test";

// The address and the web view's reason keep their own direction inside the
// sentence: each between Unicode's isolate marks.
std::string iso(std::string_view text) { return "\u2068" + std::string(text) + "\u2069"; }

// The reason names the host alone, without path or query. The web view's own detail appears for
// Tls and Other but not for an unresolved name. In the last row its line break becomes a space and
// its final full stop goes, since the sentence adds one.
TEST(OfflineReason, NamesTheCauseOnOneLineForFailuresOfTheHostedOrigin) {
  const std::string host = iso("app.example.test");
  struct Case {
    LoadFailure failure;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"https://app.example.test/", LoadFailureKind::NameNotResolved, "Error resolving"},
       "The address " + host + " could not be found."},
      {{"https://app.example.test/deep/page?q=1", LoadFailureKind::ConnectionRefused, ""},
       host + " refused the connection."},
      {{"https://app.example.test/", LoadFailureKind::ConnectionReset, ""}, "The connection to " + host + " was reset."},
      {{"https://app.example.test/", LoadFailureKind::TimedOut, ""}, host + " did not answer in time."},
      {{"https://app.example.test/", LoadFailureKind::Tls, "its certificate has expired"},
       "The connection to " + host + " is not secure: " + iso("its certificate has expired") + "."},
      {{"https://app.example.test/", LoadFailureKind::Other, "Something broke.\nBadly."},
       "The connection to " + host + " failed: " + iso("Something broke. Badly") + "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offline_reason(c.failure, kHosted), c.reason);
  }
}

// No reason means the recovery does not step in. The first two are on the hosted origin but were
// stopped rather than failed; the others differ in host, scheme or port, or cannot be parsed.
TEST(OfflineReason, LeavesCancelledLoadsAndOtherOriginsToTheWebView) {
  const std::vector<LoadFailure> failures = {
      {"https://app.example.test/", LoadFailureKind::Cancelled, ""},
      {"https://app.example.test/", LoadFailureKind::Interrupted, ""},
      {"https://other.example.test/", LoadFailureKind::ConnectionRefused, ""},
      {"http://app.example.test/", LoadFailureKind::ConnectionRefused, ""},   // another scheme
      {"https://app.example.test:444/", LoadFailureKind::ConnectionRefused, ""},  // another port
      {"not a url", LoadFailureKind::ConnectionRefused, ""},
  };
  for (const LoadFailure& f : failures) EXPECT_EQ(offline_reason(f, kHosted), std::nullopt) << f.url;
}

TEST(OfflinePage, EscapesWhatItShowsAndCarriesTheRetryAddress) {
  std::string page = offline_page("BRINDLEWAX", {"a <b> & \"c\"", "do <this>", "it <failed>"},
                                  "https://app.example.test/?a=1&b=\"2\"", 4s);
  EXPECT_NE(page.find("<h1>BRINDLEWAX</h1>"), std::string::npos);
  EXPECT_NE(page.find("a &lt;b&gt; &amp; &quot;c&quot;"), std::string::npos);
  EXPECT_NE(page.find("<p id=\"advice\">do &lt;this&gt;</p>"), std::string::npos);
  EXPECT_NE(page.find("<p id=\"outcome\" role=\"status\">it &lt;failed&gt;</p>"), std::string::npos);
  EXPECT_NE(page.find("data-retry=\"https://app.example.test/?a=1&amp;b=&quot;2&quot;\""), std::string::npos);
  EXPECT_NE(page.find("data-seconds=\"4\""), std::string::npos);
  EXPECT_NE(page.find(">Retry</button>"), std::string::npos);
  // Without a catalogue: English, left to right, and a count's text for each
  // second down to the attempt itself.
  EXPECT_NE(page.find("<html lang=\"en\" dir=\"ltr\">"), std::string::npos);
  // A JSON array whose quotes are escaped for the attribute. The index is the number of seconds
  // left, so 4 s needs five entries, 0 to 4.
  EXPECT_NE(page.find("data-counts=\"[&quot;Trying again\u2026&quot;,&quot;Trying again in 1 second&quot;,"
                      "&quot;Trying again in 2 seconds&quot;,&quot;Trying again in 3 seconds&quot;,"
                      "&quot;Trying again in 4 seconds&quot;]\""),
            std::string::npos);
  // No template mark may be left unfilled.
  EXPECT_EQ(page.find("{{"), std::string::npos);
}

TEST(OfflineAdvice, SaysWhatToDoAndThatACertificateCannotBeBypassed) {
  for (LoadFailureKind kind : {LoadFailureKind::NameNotResolved, LoadFailureKind::ConnectionRefused,
                               LoadFailureKind::TimedOut, LoadFailureKind::Unreachable, LoadFailureKind::Other}) {
    EXPECT_TRUE(offline_advice(kind).starts_with("Check your network connection.")) << static_cast<int>(kind);
  }
  const std::string tls = offline_advice(LoadFailureKind::Tls);
  EXPECT_TRUE(tls.starts_with("The connection is not secure")) << tls;
  EXPECT_NE(tls.find("cannot be bypassed"), std::string::npos) << tls;
}

// After 32 s doubling would give 64 s, which the limit cuts to 60 s.
TEST(RetryBackoff, DoublesFromTwoSecondsToAMinuteAndStartsOverAfterAReset) {
  RetryBackoff b;
  std::vector<std::chrono::seconds> seen;
  for (int i = 0; i < 8; ++i) seen.push_back(b.next());
  EXPECT_EQ(seen, (std::vector<std::chrono::seconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
  b.reset();
  EXPECT_EQ(b.next(), 2s);
}

// Stands in for the window system's timer: it notes each delay and keeps the task until a test
// fires it. An empty task_ after stop() is how tests see that no attempt is waiting.
class FakeTimer final : public platform::UiTimer {
 public:
  // The list belongs to the fixture and must outlive the timer.
  explicit FakeTimer(std::vector<std::chrono::milliseconds>* starts) : starts_(starts) {}
  void start(std::chrono::milliseconds delay, std::function<void()> task) override {
    starts_->push_back(delay);
    task_ = std::move(task);
  }
  void stop() override { task_ = nullptr; }
  // The task is moved out before it runs, because it may call start() or stop() on this timer,
  // which would otherwise overwrite the function being executed. An empty task does nothing.
  static void fire(std::function<void()>& task) {
    auto t = std::move(task);
    if (t) t();
  }
  std::function<void()> task_;

 private:
  std::vector<std::chrono::milliseconds>* starts_;
};

// Order matters here: recovery is declared last and so destroyed first, while the lists and the
// clock its callbacks use still exist. The callbacks capture this, so a fixture must stay where it
// was built.
struct RecoveryFixture {
  std::vector<std::string> loads;
  std::vector<std::chrono::milliseconds> starts;
  // Owned by recovery and valid as long as that lives; the pointer is taken before ownership
  // moves.
  FakeTimer* timer = nullptr;
  OfflineRecovery::Clock::time_point now{};
  std::unique_ptr<OfflineRecovery> recovery;

  RecoveryFixture() {
    auto t = std::make_unique<FakeTimer>(&starts);
    timer = t.get();
    recovery = std::make_unique<OfflineRecovery>(OfflineRecovery::Deps{
        std::string(kHosted), "BRINDLEWAX", [this](const std::string& url) { loads.push_back(url); }, std::move(t),
        [this] { return now; }});
  }
};

// What separates the two kinds of retry is the timer: a failure that arrives without its task
// having run counts as the user's, and is the one that gets an outcome text.
TEST(OfflineRecovery, ARetryTheUserAsksForShowsItsOutcomeAndKeepsTheAutomaticSchedule) {
  RecoveryFixture f;
  const LoadFailure refused{"https://app.example.test/x", LoadFailureKind::ConnectionRefused, ""};
  auto first = f.recovery->on_load_failed(refused);
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("<p id=\"outcome\" role=\"status\"></p>"), std::string::npos);
  // The user's Retry, 1.2 s later, fails too: the page says so and still counts
  // down to the attempt that was due, which stays as it was.
  f.now += 1200ms;
  auto manual = f.recovery->on_load_failed(refused);
  ASSERT_TRUE(manual);
  // Of the 2 s, 800 ms are left, shown as 1 and not cut down to 0.
  EXPECT_NE(manual->find("data-seconds=\"1\""), std::string::npos);
  EXPECT_NE(manual->find("Tried again just now: still no connection."), std::string::npos);
  // Still one start: the user's failure neither restarts the timer nor moves the backoff on.
  EXPECT_EQ(f.starts, (std::vector<std::chrono::milliseconds>{2s}));
  ASSERT_TRUE(f.timer->task_);
  // The automatic attempt and its failure go on from 2 s to 4 s, not further.
  f.now += 800ms;
  FakeTimer::fire(f.timer->task_);
  auto automatic = f.recovery->on_load_failed(refused);
  ASSERT_TRUE(automatic);
  EXPECT_NE(automatic->find("<p id=\"outcome\" role=\"status\"></p>"), std::string::npos);
  EXPECT_EQ(f.starts, (std::vector<std::chrono::milliseconds>{2s, 4s}));
  // A retry after the time the attempt was due shows no negative countdown.
  f.now += 10s;
  // The second attempt was due at 2 s + 4 s = 6 s and the clock now stands at 12 s.
  auto late = f.recovery->on_load_failed(refused);
  ASSERT_TRUE(late);
  EXPECT_NE(late->find("data-seconds=\"0\""), std::string::npos);
}

// Firing the timer loads the failed address, and the next failure starts a longer wait: 2 s, then
// 4 s.
TEST(OfflineRecovery, RetriesTheFailedAddressWithBackoffUntilAPageCommits) {
  RecoveryFixture f;
  const LoadFailure refused{"https://app.example.test/x", LoadFailureKind::ConnectionRefused, ""};
  ASSERT_TRUE(f.recovery->on_load_failed(refused));
  FakeTimer::fire(f.timer->task_);
  ASSERT_TRUE(f.recovery->on_load_failed(refused));
  FakeTimer::fire(f.timer->task_);
  EXPECT_EQ(f.loads, (std::vector<std::string>{refused.url, refused.url}));
  EXPECT_EQ(f.starts, (std::vector<std::chrono::milliseconds>{2s, 4s}));
  // The network coming back retries at once.
  ASSERT_TRUE(f.recovery->on_load_failed(refused));
  f.recovery->on_network_available();
  // The third load comes without firing the timer, whose task is still waiting.
  EXPECT_EQ(f.loads.size(), 3u);
  // A committed page ends the recovery and the next outage starts at 2 s again.
  f.recovery->on_page_committed();
  // Committing stops the timer as well, so no late retry can replace the page now shown. The
  // network signal that follows loads nothing.
  EXPECT_FALSE(f.timer->task_);
  f.recovery->on_network_available();
  EXPECT_EQ(f.loads.size(), 3u);
  ASSERT_TRUE(f.recovery->on_load_failed(refused));
  EXPECT_EQ(f.starts.back(), 2s);
}

// navigate returns false when no recovery is under way and true when it has taken the address
// over. The three loads are navigate itself, the timer and the network signal, all with the new
// address and none with the one that failed.
TEST(OfflineRecovery, LoadsAnAddressAskedForWhileItWaitsAndTriesThatOneFromThenOn) {
  RecoveryFixture f;
  // Asked for while a page is shown: nothing to keep, the caller loads it.
  EXPECT_FALSE(f.recovery->navigate("https://app.example.test/early"));
  f.recovery->on_network_available();
  EXPECT_TRUE(f.loads.empty());
  ASSERT_TRUE(f.recovery->on_load_failed({"https://app.example.test/", LoadFailureKind::ConnectionRefused, ""}));
  EXPECT_TRUE(f.recovery->navigate("https://app.example.test/docs/42#c7"));
  FakeTimer::fire(f.timer->task_);
  f.recovery->on_network_available();
  EXPECT_EQ(f.loads, std::vector<std::string>(3, "https://app.example.test/docs/42#c7"));
}

// A failure that is turned down leaves no trace: no timer is started, and the network signal finds
// nothing to retry.
TEST(OfflineRecovery, IgnoresFailuresThatAreNotTheHostedApplications) {
  RecoveryFixture f;
  EXPECT_FALSE(f.recovery->on_load_failed({"https://elsewhere.test/", LoadFailureKind::ConnectionRefused, ""}));
  EXPECT_FALSE(f.recovery->on_load_failed({"https://app.example.test/", LoadFailureKind::Cancelled, ""}));
  f.recovery->on_network_available();
  EXPECT_TRUE(f.loads.empty());
  EXPECT_TRUE(f.starts.empty());
}

}  // namespace
}  // namespace bw::app

namespace bw::app {
namespace {

// A fully opaque colour is written as #rrggbb, any other alpha as rgba(). The pages must use the
// colour passed in, with no trace of the default #08080c, which returns when the argument is left
// out.
TEST(StandInPages, PaintTheWindowsBackground) {
  EXPECT_EQ(css_colour({0x08, 0x08, 0x0c, 0xff}), "#08080c");
  EXPECT_EQ(css_colour({255, 0, 16, 0}), "rgba(255, 0, 16, 0)");
  const std::string offline = offline_page("B", {"r", "a", ""}, "https://app.example.test/", 2s, "#102030");
  const std::string crashed = crash_page("B", "r", "https://app.example.test/", "#102030");
  for (const std::string& page : {offline, crashed}) {
    EXPECT_NE(page.find("height: 100%; background: #102030;"), std::string::npos);
    EXPECT_EQ(page.find("#08080c"), std::string::npos);
  }
  EXPECT_NE(crash_page("B", "r", "u").find("background: #08080c;"), std::string::npos);
}

// The address sits in an attribute, so its & and quotes must be escaped or the value would end
// early at the first quote.
TEST(CrashPage, CarriesTheReasonAndTheAddressEscaped) {
  std::string page = crash_page("BRINDLEWAX", "The page <stopped>.", "https://app.example.test/?a=1&b=\"2\"");
  EXPECT_NE(page.find("<p id=\"reason\">The page &lt;stopped&gt;.</p>"), std::string::npos);
  EXPECT_NE(page.find("data-reload=\"https://app.example.test/?a=1&amp;b=&quot;2&quot;\""), std::string::npos);
  EXPECT_NE(page.find(">Reload</button>"), std::string::npos);
  EXPECT_EQ(page.find("{{"), std::string::npos);
}

}  // namespace
}  // namespace bw::app
