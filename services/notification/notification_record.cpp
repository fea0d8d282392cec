/*
 * Decodes the JSON a page sends for a notification into a NotificationRecord, or gives the reason
 * it is refused. Static tables map member names to readers; read_members walks the JSON object,
 * runs the matching reader on the output struct and returns the names it met, from which callers
 * check required members. Readers mostly go through the read_into overloads, chosen by the field's
 * type, so nested schedules and attachments are decoded by the same walk. The first failure
 * travels up and the half-filled struct is dropped.
 */
#include "services/notification/notification_record.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/random.hpp"
#include "base/url.hpp"
#include "bridge/args.hpp"
#include "bridge/decode.hpp"

namespace bw::services::notification {
namespace {

using bridge::decode_as;
using bridge::json_type_message;
using bridge::missing_field;

// Reads `value` into `out`; the reason on failure.
template <typename T>
Result<> read_into(const Json& value, T& out) {
  out = BW_TRY(decode_as<T>(value));
  return {};
}

// A null clears the field and counts as success. Other values are decoded into a temporary first,
// so a failure leaves `out` as it was.
template <typename T>
Result<> read_into(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T v{};
  if (auto r = read_into(value, v); !r) return r;
  out = std::move(v);
  return {};
}

Result<> read_into(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return fail(json_type_message(value, "a sequence"));
  out.clear();
  for (const Json& item : value) {
    auto s = BW_TRY(decode_as<std::string>(item));
    out.push_back(std::move(s));
  }
  return {};
}

// A record's members by name; each reader stores one member or gives the reason.
template <typename Record>
using Members = std::map<std::string_view, std::function<Result<>(const Json&, Record&)>, std::less<>>;

// The lambda is generic so that one macro serves different record types: the table's Record sets
// the type of `r`, and the type of `r.field` picks the read_into overload. An overload must
// therefore be declared above the tables that rely on it.
#define BW_MEMBER(name, field) \
  { name, [](const Json& v, auto& r) { return read_into(v, r.field); } }

// Reads the members of `value` in the object's order (so the first bad member is
// the one reported), ignoring unknown names, and notes which were present.
template <typename Record>
Result<std::vector<std::string_view>> read_members(const Json& value, const Members<Record>& members,
                                                   Record& out, std::string_view expected) {
  if (!value.is_object()) return fail(json_type_message(value, expected));
  std::vector<std::string_view> present;
  for (const auto& [key, member] : value.items()) {
    auto it = members.find(key);
    if (it == members.end()) continue;
    BW_TRY(it->second(member, out));
    // Keeps the table's own key, a string literal, rather than `key` from the JSON, so the views
    // stay valid after `value` is gone.
    present.push_back(it->first);
  }
  return present;
}

// Tells a member left out from one given its default: a `count` of 0 and no `count` at all leave
// the same 0 in the struct.
bool has(const std::vector<std::string_view>& present, std::string_view name) {
  return std::find(present.begin(), present.end(), name) != present.end();
}

Result<ScheduleAt> schedule_at(const Json& value) {
  static const Members<ScheduleAt> members = {
      {"date", [](const Json& v, ScheduleAt& r) -> Result<> {
         if (auto s = read_into(v, r.date); !s) return s;
         if (!is_iso8601_date_time(r.date)) {
           return fail(fmt::format("invalid value: string {}, expected an ISO 8601 date-time", v.dump()));
         }
         return {};
       }},
      BW_MEMBER("repeating", repeating),
      BW_MEMBER("allowWhileIdle", allow_while_idle),
  };
  ScheduleAt out;
  auto present = BW_TRY(read_members(value, members, out, "an `at` schedule"));
  if (!has(present, "date")) return fail(missing_field("date"));
  return out;
}

Result<ScheduleInterval> schedule_interval(const Json& value) {
  static const Members<ScheduleInterval> parts = {
      BW_MEMBER("year", year),     BW_MEMBER("month", month),   BW_MEMBER("day", day),
      BW_MEMBER("weekday", weekday), BW_MEMBER("hour", hour),   BW_MEMBER("minute", minute),
      BW_MEMBER("second", second),
  };
  static const Members<ScheduleInterval> members = {
      {"interval", [](const Json& v, ScheduleInterval& r) -> Result<> {
         // Both tables write to the same ScheduleInterval. The names present are dropped because
         // no part is required, so an empty `interval` object passes with all its parts unset.
         BW_TRY(read_members(v, parts, r, "the parts of an interval"));
         return {};
       }},
      BW_MEMBER("allowWhileIdle", allow_while_idle),
  };
  ScheduleInterval out;
  auto present = BW_TRY(read_members(value, members, out, "an `interval` schedule"));
  if (!has(present, "interval")) return fail(missing_field("interval"));
  return out;
}

Result<EveryKind> every_kind(const Json& value) {
  static constexpr std::array<std::pair<std::string_view, EveryKind>, 8> kKinds = {{
      {"year", EveryKind::Year}, {"month", EveryKind::Month}, {"twoweeks", EveryKind::TwoWeeks},
      {"week", EveryKind::Week}, {"day", EveryKind::Day}, {"hour", EveryKind::Hour},
      {"minute", EveryKind::Minute}, {"second", EveryKind::Second},
  }};
  auto text = BW_TRY(decode_as<std::string>(value));
  // Matching ignores ASCII case, so "TwoWeeks" is found as "twoweeks"; the failure below quotes
  // the text as the page wrote it.
  const std::string lower = ascii_lowercase(text);
  for (const auto& [name, kind] : kKinds) {
    if (lower == name) return kind;
  }
  return fail(fmt::format("unknown every kind '{}'", text));
}

Result<ScheduleEvery> schedule_every(const Json& value) {
  static const Members<ScheduleEvery> members = {
      {"interval", [](const Json& v, ScheduleEvery& r) -> Result<> {
         r.interval = BW_TRY(every_kind(v));
         return {};
       }},
      BW_MEMBER("count", count),
      BW_MEMBER("allowWhileIdle", allow_while_idle),
  };
  ScheduleEvery out;
  auto present = BW_TRY(read_members(value, members, out, "an `every` schedule"));
  if (!has(present, "interval")) return fail(missing_field("interval"));
  if (!has(present, "count")) return fail(missing_field("count"));
  return out;
}

// Exactly one of `at`, `interval` and `every`.
Result<> read_into(const Json& value, std::optional<Schedule>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_object()) return fail(json_type_message(value, "a schedule"));
  if (value.size() != 1) return fail("invalid value: map, expected map with a single key");
  const auto member = value.begin();
  const std::string& kind = member.key();
  const Json& body = member.value();
  // A placeholder: each branch below assigns a result or returns. The decoders return different
  // types, and the assignment turns each into a Result<Schedule>, error included.
  Result<Schedule> schedule = fail("");
  if (kind == "at") schedule = schedule_at(body);
  else if (kind == "interval") schedule = schedule_interval(body);
  else if (kind == "every") schedule = schedule_every(body);
  else return fail(fmt::format("unknown variant `{}`, expected one of `at`, `interval`, `every`", kind));
  out = BW_TRY(std::move(schedule));
  return {};
}

Result<> read_into(const Json& value, std::vector<Attachment>& out) {
  static const Members<Attachment> members = {
      BW_MEMBER("id", id),
      {"url", [](const Json& v, Attachment& r) -> Result<> {
         if (auto s = read_into(v, r.url); !s) return s;
         // The parse serves only as a check; the record keeps the text the page sent.
         if (!Url::parse(r.url)) return fail(fmt::format("invalid value: string {}, expected a URL", v.dump()));
         return {};
       }},
  };
  if (!value.is_array()) return fail(json_type_message(value, "a sequence"));
  out.clear();
  for (const Json& item : value) {
    Attachment a;
    auto present = BW_TRY(read_members(item, members, a, "an attachment"));
    if (!has(present, "id")) return fail(missing_field("id"));
    if (!has(present, "url")) return fail(missing_field("url"));
    out.push_back(std::move(a));
  }
  return {};
}

Result<> read_into(const Json& value, Json& out) {
  if (!value.is_object()) return fail(json_type_message(value, "a map"));
  out = value;
  return {};
}

// Reads exactly `count` decimal digits from `at`. It checks the length itself, so callers may try
// it on text that is too short; after a failure `out` may hold a partial number.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool is_iso8601_date_time(std::string_view t) {
  int year, month, day, hour, minute, second;
  // The length test must come before `t[4]` and the other direct indexing. `||` stops at the first
  // mismatch, so the code below is reached only when all six numbers are set.
  if (!digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day) || t[10] != 'T' || !digits(t, 11, 2, hour) || t[13] != ':' ||
      !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second)) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February gains a day in leap years: 2024 gives 29, 1900 gives 28 because it divides by 100 but
  // not by 400, and 2000 gives 29.
  int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > days || hour > 23 || minute > 59 || second > 59) return false;
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    // Skips the point, then counts digits: for ".25Z" `start` is 20 and `at` ends at 22, so there
    // are two. A point with no digit, or with more than nine, is refused.
    std::size_t start = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == start || at - start > 9) return false;
  }
  std::string_view offset = t.substr(at);
  if (offset == "Z") return true;
  int oh, om;
  // The exact size refuses both a missing offset and trailing text. "+05:30" gives `oh` 5 and `om`
  // 30.
  return offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && digits(offset, 1, 2, oh) &&
         offset[3] == ':' && digits(offset, 4, 2, om) && oh <= 23 && om <= 59;
}

Result<NotificationRecord> notification_record_from_json(const Json& value) {
  static const Members<NotificationRecord> members = {
      {"id", [](const Json& v, NotificationRecord& r) -> Result<> {
         // `id` is not an optional field, so null is caught here; it keeps the random number set
         // before the walk.
         if (v.is_null()) return {};
         return read_into(v, r.id);
       }},
      BW_MEMBER("channelId", channel_id),
      BW_MEMBER("title", title),
      BW_MEMBER("body", body),
      BW_MEMBER("schedule", schedule),
      BW_MEMBER("largeBody", large_body),
      BW_MEMBER("summary", summary),
      BW_MEMBER("actionTypeId", action_type_id),
      BW_MEMBER("group", group),
      BW_MEMBER("groupSummary", group_summary),
      BW_MEMBER("sound", sound),
      BW_MEMBER("inboxLines", inbox_lines),
      BW_MEMBER("icon", icon),
      BW_MEMBER("largeIcon", large_icon),
      BW_MEMBER("iconColor", icon_color),
      BW_MEMBER("attachments", attachments),
      BW_MEMBER("extra", extra),
      BW_MEMBER("ongoing", ongoing),
      BW_MEMBER("autoCancel", auto_cancel),
      BW_MEMBER("silent", silent),
      BW_MEMBER("tag", tag),
      BW_MEMBER("requireInteraction", require_interaction),
  };
  NotificationRecord out;
  // Set first so that an `id` from the page overwrites it. The cast keeps the 32 bits, so the
  // upper half of the range becomes negative: 4294967295 turns into -1.
  out.id = static_cast<std::int32_t>(random_u32());
  BW_TRY(read_members(value, members, out, "a notification record"));
  return out;
}

#undef BW_MEMBER

}  // namespace bw::services::notification
