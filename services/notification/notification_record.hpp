#pragma once
// The notification record pages send with `notify`. Every member is optional and
// unknown members are ignored, but a member of the wrong type refuses the whole
// record. Only the title, the body and the sound change what is shown; the rest
// is checked and kept for systems that can use it.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace bw::services::notification {

struct ScheduleAt {
  std::string date;  // an ISO 8601 date-time with its offset
  bool repeating = false;
  bool allow_while_idle = false;
};

struct ScheduleInterval {
  std::optional<std::uint32_t> year, month, day, weekday, hour, minute, second;
  bool allow_while_idle = false;
};

enum class EveryKind { Year, Month, TwoWeeks, Week, Day, Hour, Minute, Second };

struct ScheduleEvery {
  EveryKind interval = EveryKind::Day;
  std::uint32_t count = 0;
  bool allow_while_idle = false;
};

using Schedule = std::variant<ScheduleAt, ScheduleInterval, ScheduleEvery>;

struct Attachment {
  std::string id;
  std::string url;  // a valid URL
};

struct NotificationRecord {
  std::int32_t id = 0;  // a random number unless the page gives one
  std::optional<std::string> channel_id;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<Schedule> schedule;
  std::optional<std::string> large_body;
  std::optional<std::string> summary;
  std::optional<std::string> action_type_id;
  std::optional<std::string> group;
  bool group_summary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inbox_lines;
  std::optional<std::string> icon;
  std::optional<std::string> large_icon;
  std::optional<std::string> icon_color;
  std::vector<Attachment> attachments;
  Json extra = Json::object();
  bool ongoing = false;
  bool auto_cancel = false;
  bool silent = false;
  // The web's options: a notice with the tag of an earlier one of the same
  // origin replaces it; one that requires interaction stays until acted on.
  std::optional<std::string> tag;
  bool require_interaction = false;
};

// Decodes `value`; a failure carries the reason part of the argument refusal.
// Optional members given as null count as absent; members with a default
// (`groupSummary`, `inboxLines`, `attachments`, `extra`, `ongoing`,
// `autoCancel`, `silent`, `requireInteraction`) must have their type when present.
[[nodiscard]] Result<NotificationRecord> notification_record_from_json(const Json& value);

// True for "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" naming a real date
// and time of day.
[[nodiscard]] bool is_iso8601_date_time(std::string_view text);

}  // namespace bw::services::notification
