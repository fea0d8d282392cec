/*
 * Holds permission answers in a nested map, origin then kind, that is filled once from the JSON
 * file at construction. Lookups read only the map; a change updates the map first and then
 * rewrites the file from it in full. So anything the load skipped is gone from the file after the
 * next change.
 */
#include "app/permission_choices.hpp"

#include "base/json.hpp"
#include "base/log.hpp"
#include "services/store/store_file.hpp"

namespace bw::app {
namespace {

constexpr std::string_view kAllow = "allow";
constexpr std::string_view kDeny = "deny";

}  // namespace

PermissionChoices::PermissionChoices(std::string path) : path_(std::move(path)) {
  auto text = services::store::read_file(path_);
  if (!text) return;
  // With exceptions off, malformed text gives a discarded value, which is not an object either, so
  // the check below covers both bad syntax and valid JSON such as [].
  Json doc = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) {
    log::warning("The permission answers in " + path_ + " are not a JSON object; they are set aside");
    return;
  }
  for (const auto& [origin, kinds] : doc.items()) {
    if (!kinds.is_object()) continue;
    for (const auto& [name, value] : kinds.items()) {
      auto kind = platform::permission_kind_from_name(name);
      if (!kind || !value.is_string()) continue;
      const std::string& v = value.get_ref<const std::string&>();
      // The origin's entry is created only here, so an origin with no usable answer gets none. Any
      // other word leaves the kind unanswered.
      if (v == kAllow) answers_[origin][*kind] = platform::PermissionAnswer::Allow;
      else if (v == kDeny) answers_[origin][*kind] = platform::PermissionAnswer::Deny;
    }
  }
}

std::optional<platform::PermissionAnswer> PermissionChoices::recall(std::string_view origin,
                                                                    platform::PermissionKind kind) const {
  auto it = answers_.find(origin);
  if (it == answers_.end()) return std::nullopt;
  auto found = it->second.find(kind);
  if (found == it->second.end()) return std::nullopt;
  return found->second;
}

void PermissionChoices::remember(std::string_view origin, platform::PermissionKind kind,
                                 platform::PermissionAnswer answer) {
  answers_[std::string(origin)][kind] = answer;
  keep();
}

void PermissionChoices::forget(std::string_view origin, platform::PermissionKind kind) {
  auto it = answers_.find(origin);
  // Without a stored answer nothing changes, so the file is not written.
  if (it == answers_.end() || it->second.erase(kind) == 0) return;
  // An origin left without answers goes too, so the file holds no empty objects.
  if (it->second.empty()) answers_.erase(it);
  keep();
}

std::vector<std::pair<platform::PermissionKind, platform::PermissionAnswer>> PermissionChoices::remembered(
    std::string_view origin) const {
  auto it = answers_.find(origin);
  if (it == answers_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

void PermissionChoices::keep() const {
  if (auto saved = save(); !saved) {
    log::warning("Could not keep the permission answers in " + path_ + ": " + saved.error().message);
  }
}

// With no answers left this writes {} and a newline, which loads again as no answers.
Result<> PermissionChoices::save() const {
  Json doc = Json::object();
  for (const auto& [origin, kinds] : answers_) {
    Json entry = Json::object();
    for (const auto& [kind, answer] : kinds) {
      entry[std::string(platform::permission_kind_name(kind))] =
          std::string(answer == platform::PermissionAnswer::Allow ? kAllow : kDeny);
    }
    doc[origin] = std::move(entry);
  }
  return services::store::replace_file(path_, doc.dump(2) + "\n");
}

}  // namespace bw::app
