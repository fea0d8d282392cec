#pragma once
// The user's answers to pages' permission requests, per page origin and kind,
// kept in a JSON file in the profile folder so the next run does not ask again:
//   {"https://app.example": {"camera": "allow", "location": "deny"}}
// UI thread only.
#include <map>
#include <string>

#include "base/result.hpp"
#include "platform/permissions.hpp"

namespace bw::app {

class PermissionChoices final : public platform::PermissionMemory {
 public:
  // The file's name inside the profile folder.
  static constexpr const char* kFileName = "permissions.json";

  // The answers kept at `path`. A missing file is no answers yet; a file that
  // cannot be read or understood is set aside the same way (and replaced by
  // the next answer), so a damaged file never blocks a prompt.
  explicit PermissionChoices(std::string path);

  std::optional<platform::PermissionAnswer> recall(std::string_view origin,
                                                   platform::PermissionKind kind) const override;
  // Keeps the answer and writes the whole file again, atomically; a failed
  // write goes to the diagnostic log and the answer still holds for this run.
  void remember(std::string_view origin, platform::PermissionKind kind, platform::PermissionAnswer answer) override;
  // Drops the answer and writes the file as remember() does.
  void forget(std::string_view origin, platform::PermissionKind kind) override;
  std::vector<std::pair<platform::PermissionKind, platform::PermissionAnswer>> remembered(
      std::string_view origin) const override;

  // Writes the answers to the file; what remember() and forget() call.
  [[nodiscard]] Result<> save() const;

 private:
  // save(), with a failure sent to the diagnostic log.
  void keep() const;

  std::string path_;
  std::map<std::string, std::map<platform::PermissionKind, platform::PermissionAnswer>, std::less<>> answers_;
};

}  // namespace bw::app
