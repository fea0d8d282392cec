/*
 * Runs notification commands against the service with notifiers that record instead of showing
 * anything. The tests follow a request from its JSON body through decoding to the notice handed
 * over, and compare refusals word for word. Simple notices go through a fixture that turns an
 * answer into one string. Notices tied to a page use a second notifier, which also keeps the reply
 * callbacks so that a test can play the desktop's part and click or close a notice.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "services/notification/notification_record.hpp"
#include "services/notification/notification_service.hpp"
#include "tests/unit/bridge/fakes.hpp"

namespace bw::services::notification {
namespace {

using bridge::Response;
using bridge::testing::run_command;

// Both methods take the lock, so a notice may arrive on another thread while the test reads.
class RecordingNotifier final : public platform::Notifier {
 public:
  void show(platform::DesktopNotification n) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(std::move(n));
  }
  // Returns a copy made under the lock, which the caller can go through without holding it.
  std::vector<platform::DesktopNotification> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::vector<platform::DesktopNotification> shown_;
};

// The test and the service share one notifier, so what the service hands over can be read back
// here. `notifier` is declared first because `service` is built from it.
struct Fixture {
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  NotificationService service{{"brindlewax", "com.kestrune.brindlewax"}, notifier};

  // Folds both outcomes into one string: a refusal becomes "error: " and its text, a success is
  // the JSON text as sent. An empty answer therefore reads "null", and a string keeps its quotes.
  std::string call(std::string_view command, Json body) {
    Response r = run_command(service, command, std::move(body));
    if (r.kind == Response::Kind::Error) return "error: " + r.error.get<std::string>();
    return r.json_text;
  }
};

// The markup characters in the first title must arrive as written. A missing title and a null one
// both fall back to the product name.
TEST(NotificationCommands, NotifyHandsTitleBodyAndSoundOverWithTheProductNameAsDefaultTitle) {
  Fixture f;
  EXPECT_EQ(f.call("notify", {{"options", {{"title", "a<b & 'c'"}, {"body", "there"}, {"sound", "Mail"}}}}), "null");
  EXPECT_EQ(f.call("notify", {{"options", Json::object()}}), "null");
  // The schedule is decoded, yet the notice is handed over during the call: the third entry is
  // there right afterwards.
  EXPECT_EQ(f.call("notify", {{"options", {{"title", nullptr}, {"body", nullptr},
                                           {"schedule", {{"at", {{"date", "2026-12-16T11:00:00.000Z"}}}}}}}}),
            "null");
  auto shown = f.notifier->shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].title, "a<b & 'c'");
  EXPECT_EQ(shown[0].body, "there");
  EXPECT_EQ(shown[0].sound, "Mail");
  EXPECT_EQ(shown[0].app_name, "brindlewax");
  EXPECT_EQ(shown[0].app_id, "com.kestrune.brindlewax");
  // Requests 1 and 2, with members absent and null, must end up alike. The body becomes an empty
  // string, while the sound stays unset.
  for (int i : {1, 2}) {
    EXPECT_EQ(shown[i].title, "brindlewax");
    EXPECT_EQ(shown[i].body, "");
    EXPECT_EQ(shown[i].sound, std::nullopt);
  }
}

// The two commands answer in different types: a JSON string, whose quotes are part of the expected
// text, and a plain boolean.
TEST(NotificationCommands, PermissionIsAlwaysGranted) {
  Fixture f;
  EXPECT_EQ(f.call("request_permission", Json::object()), R"("granted")");
  EXPECT_EQ(f.call("is_permission_granted", Json::object()), "true");
}

// The whole record is decoded before anything is shown, so one bad member stops the notice even
// when the notice would not have used it.
TEST(NotificationCommands, ARecordThatDoesNotDecodeIsRefusedAndNothingIsShown) {
  const std::string refusal = "error: invalid args `options` for command `notify`: ";
  // The two ids lie one step outside the 32-bit range, 2147483647 to -2147483648. A schedule needs
  // exactly one key, so none and two are refused alike. Null is refused for a flag, although a
  // title may be null. `DAY` is refused for its missing count and not for its name, so the case of
  // a kind does not matter.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "error: invalid args `options` for command `notify`: command notify missing required key options"},
      {{{"options", "Hi"}}, refusal + "invalid type: string \"Hi\", expected a notification record"},
      {{{"options", {{"title", 5}}}}, refusal + "invalid type: integer `5`, expected a string"},
      {{{"options", {{"groupSummary", "yes"}}}}, refusal + "invalid type: string \"yes\", expected a boolean"},
      {{{"options", {{"ongoing", nullptr}}}}, refusal + "invalid type: null, expected a boolean"},
      {{{"options", {{"id", 2147483648}}}}, refusal + "invalid value: integer `2147483648`, expected i32"},
      {{{"options", {{"id", -2147483649}}}}, refusal + "invalid value: integer `-2147483649`, expected i32"},
      {{{"options", {{"inboxLines", {"a", 1}}}}}, refusal + "invalid type: integer `1`, expected a string"},
      {{{"options", {{"extra", Json::array()}}}}, refusal + "invalid type: sequence, expected a map"},
      {{{"options", {{"attachments", {{{"id", "a"}}}}}}}, refusal + "missing field `url`"},
      {{{"options", {{"attachments", {{{"id", "a"}, {"url", "not an address"}}}}}}},
       refusal + "invalid value: string \"not an address\", expected a URL"},
      {{{"options", {{"schedule", Json::object()}}}}, refusal + "invalid value: map, expected map with a single key"},
      {{{"options", {{"schedule", {{"at", {{"date", "2026-12-16T11:00:00Z"}}}, {"every", {{"interval", "day"}, {"count", 1}}}}}}}},
       refusal + "invalid value: map, expected map with a single key"},
      {{{"options", {{"schedule", {{"on", Json::object()}}}}}},
       refusal + "unknown variant `on`, expected one of `at`, `interval`, `every`"},
      {{{"options", {{"schedule", {{"every", {{"interval", "Fortnight"}, {"count", 1}}}}}}}},
       refusal + "unknown every kind 'Fortnight'"},
      {{{"options", {{"schedule", {{"every", {{"interval", "DAY"}}}}}}}}, refusal + "missing field `count`"},
      {{{"options", {{"schedule", {{"at", {{"date", "tomorrow"}}}}}}}},
       refusal + "invalid value: string \"tomorrow\", expected an ISO 8601 date-time"},
      {{{"options", {{"schedule", {{"at", {{"repeating", true}}}}}}}}, refusal + "missing field `date`"},
      {{{"options", {{"schedule", {{"interval", {{"interval", {{"hour", -1}}}}}}}}}},
       refusal + "invalid value: integer `-1`, expected u32"},
      {{{"options", {{"schedule", {{"interval", {{"allowWhileIdle", true}}}}}}}}, refusal + "missing field `interval`"},
  };
  for (const auto& [body, expected] : cases) {
    // A new fixture for each case, so the empty list below speaks for this body alone.
    Fixture f;
    EXPECT_EQ(f.call("notify", body), expected) << body.dump();
    EXPECT_TRUE(f.notifier->shown().empty()) << body.dump();
  }
}

// Each member has a value that differs from an empty or false default where it is checked, so one
// that was skipped would show. The unknown `somethingNew` must not cause a refusal.
TEST(NotificationRecord, DecodesEveryMemberAndIgnoresUnknownOnes) {
  auto record = notification_record_from_json(Json::parse(R"({
    "id": -5, "channelId": "c", "title": "T", "body": "B", "largeBody": "LB", "summary": "S",
    "actionTypeId": "A", "group": "G", "groupSummary": true, "sound": "Call10",
    "inboxLines": ["x", "y"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
    "attachments": [{"id": "a1", "url": "https://example.com/a.png"}],
    "extra": {"k": [1, null]}, "ongoing": true, "autoCancel": true, "silent": true,
    "schedule": {"every": {"interval": "TwoWeeks", "count": 3, "allowWhileIdle": true}},
    "somethingNew": {"ignored": true}
  })"));
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record->id, -5);
  EXPECT_EQ(record->channel_id, "c");
  EXPECT_EQ(record->large_body, "LB");
  EXPECT_TRUE(record->group_summary && record->ongoing && record->auto_cancel && record->silent);
  EXPECT_EQ(record->inbox_lines, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(record->attachments.size(), 1u);
  EXPECT_EQ(record->attachments[0].url, "https://example.com/a.png");
  // `extra` is kept as the JSON it was, including the null inside its list.
  EXPECT_EQ(record->extra, Json::parse(R"({"k":[1,null]})"));
  ASSERT_TRUE(record->schedule);
  // std::get throws if the schedule holds another alternative, which fails the test.
  const auto& every = std::get<ScheduleEvery>(*record->schedule);
  EXPECT_EQ(every.interval, EveryKind::TwoWeeks);
  EXPECT_EQ(every.count, 3u);
  EXPECT_TRUE(every.allow_while_idle);
}

// Accepted are real calendar dates with a `T`, seconds and an offset, either `Z` or hours and
// minutes with a colon. 29 February passes for 2024, a leap year, and fails for 2025. Hour 24 is
// refused, as is a decimal point with no digits after it.
TEST(NotificationRecord, AcceptsOnlyRealIsoDateTimesWithAnOffset) {
  const std::pair<std::string, bool> cases[] = {
      {"2026-12-16T11:00:00Z", true},
      {"2026-12-16T11:00:00.123Z", true},
      {"2026-12-16T11:00:00+05:30", true},
      {"2024-02-29T23:59:59-01:00", true},
      {"2026-12-16T11:00:00", false},
      {"2026-12-16 11:00:00Z", false},
      {"2025-02-29T11:00:00Z", false},
      {"2026-13-01T11:00:00Z", false},
      {"2026-12-16T24:00:00Z", false},
      {"2026-12-16T11:00:00.Z", false},
      {"2026-12-16T11:00:00+0530", false},
      {"2026-12-16", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_iso8601_date_time(text), valid) << text;
}

TEST(NotificationShim, IsEmbeddedWithItsPermissionFlagSet) {
  Fixture f;
  std::string_view script = f.service.page_script();
  EXPECT_NE(script.find("const localPermission = true;"), std::string_view::npos);
  // No placeholder may be left in the script. The check with false below shows that the flag is
  // filled in and not fixed in the text.
  EXPECT_EQ(script.find("__TEMPLATE_"), std::string_view::npos);
  EXPECT_NE(notification_shim_script(false).find("const localPermission = false;"), std::string::npos);
}

// Records the page notices and withdrawals it is handed, on the test's thread.
class PageNotifier final : public platform::Notifier {
 public:
  // `key` identifies one notice and is what a withdrawal names; `tag_key` identifies the slot that
  // notices with the same tag share.
  struct Shown {
    platform::DesktopNotification notice;
    std::string key, tag_key;
    platform::NoticeReplies replies;
  };
  // Plain notices are dropped, so one that took this path by mistake would leave `shown` short.
  void show(platform::DesktopNotification) override {}
  void show_page_notice(platform::DesktopNotification n, std::string key, std::string tag_key,
                        platform::NoticeReplies replies) override {
    shown.push_back({std::move(n), std::move(key), std::move(tag_key), std::move(replies)});
  }
  void withdraw(std::string key) override { withdrawn.push_back(std::move(key)); }
  std::vector<Shown> shown;
  std::vector<std::string> withdrawn;
};

// Sends one body three times, from two documents and two origins, to show which part of the sender
// goes into which key.
TEST(NotificationCommands, PageNoticesAreNamedByTheirDocumentAndTaggedByTheirOrigin) {
  auto notifier = std::make_shared<PageNotifier>();
  std::vector<std::string> raised;
  NotificationService service{{"brindlewax", "com.kestrune.brindlewax"}, notifier,
                              {[&](const std::string& window, const std::string& token) {
                                 // Joins the window's label and the token, so one comparison
                                 // covers both.
                                 raised.push_back(window + " " + token);
                               },
                               nullptr}};
  // Both pages have the label "main" and differ in the document token, so any difference between
  // their notices comes from the document and not the window.
  auto page = [](std::string token) {
    auto view = bridge::testing::fake_webview("main");
    view->document_ref = platform::DocumentRef{std::move(token), "bridge://localhost"};
    return view;
  };
  auto first = page("first"), second = page("second");
  // The handle is the page's own number for the notice. Both documents use 1, so it cannot tell
  // them apart by itself.
  const Json body = {{"options", {{"title", "Hi"}, {"tag", "t"}, {"requireInteraction", true}, {"silent", true}}},
                     {"handle", 1},
                     {"events", "__CHANNEL__:7"}};
  const bridge::CallOrigin remote{bridge::OriginKind::Remote, *Url::parse("https://app.example/x")};
  // The senders are first as local, second as local, then second as remote. Calls 0 and 1 differ
  // in document, calls 1 and 2 in origin alone.
  for (const auto& [view, origin] : {std::pair{first, bridge::testing::local_page()},
                                     std::pair{second, bridge::testing::local_page()}, std::pair{second, remote}}) {
    EXPECT_EQ(run_command(service, "notify", body, view, {}, origin).json_text, "null");
  }
  ASSERT_EQ(notifier->shown.size(), 3u);
  const auto& shown = notifier->shown;
  // Handle 1 of two documents: two notices; one tag of one origin: one slot.
  EXPECT_NE(shown[0].key, shown[1].key);
  // The same document and handle give the same key even though the origin changed, whereas the
  // tag's slot does change with the origin.
  EXPECT_EQ(shown[1].key, shown[2].key);
  EXPECT_EQ(shown[0].tag_key, shown[1].tag_key);
  EXPECT_NE(shown[1].tag_key, shown[2].tag_key);
  EXPECT_TRUE(shown[0].notice.require_interaction);
  EXPECT_TRUE(shown[0].notice.silent);

  // A document withdraws only its own.
  EXPECT_EQ(run_command(service, "cancel", Json{{"notifications", {1}}}, second).json_text, "null");
  // All three notices had handle 1, but the second document's request withdraws just its own key,
  // once. The first document's notice remains.
  EXPECT_EQ(notifier->withdrawn, std::vector<std::string>{shown[1].key});

  // A click raises the window with the server's token and tells the page.
  shown[0].replies.clicked("token-1");
  // The label comes from the page that sent the notice, the token from the click.
  EXPECT_EQ(raised, std::vector<std::string>{"main token-1"});
  EXPECT_NE(first->last().find("\"click\""), std::string::npos) << first->last();
  shown[0].replies.closed();
  EXPECT_NE(first->last().find("\"close\""), std::string::npos) << first->last();
  // The second page had a notice with the same handle and tag, and still hears nothing of the
  // first one's click or close.
  EXPECT_EQ(second->scripts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bw::services::notification
