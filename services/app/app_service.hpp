#pragma once
// The `app` command family: facts about the application for pages.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/service.hpp"

namespace bw::services::app {

struct AppFacts {
  std::string name;        // "brindlewax"
  std::string version;     // "2.4.0"
  std::string identifier;  // "com.kestrune.brindlewax"
};

// The version of the shell runtime itself, as pages see it.
inline constexpr std::string_view kBridgeVersion = "2.10.3";

// The packaging kind named by the last three letters of a bundle marker: "DEB",
// "RPM", "APP", "MSI", "NSS"; nullopt for any other ending or a marker of the
// wrong length.
[[nodiscard]] std::optional<std::string_view> bundle_type_from_marker(std::string_view marker);

// The 27-byte marker as it stands in this executable. The build leaves it ending
// in "UNK"; a packaging step overwrites those three bytes in the installed file.
[[nodiscard]] std::string bundle_marker();

// Any thread: holds only immutable data.
class AppService final : public bridge::Service {
 public:
  explicit AppService(AppFacts facts);

  std::string_view name() const override { return "app"; }
  std::span<const bridge::Command> commands() const override;

  Result<Json> name_command(const bridge::Args&) const;
  Result<Json> version(const bridge::Args&) const;
  Result<Json> identifier(const bridge::Args&) const;
  Result<Json> bridge_version(const bridge::Args&) const;
  Result<Json> bundle_type(const bridge::Args&) const;

 private:
  AppFacts facts_;
};

}  // namespace bw::services::app
