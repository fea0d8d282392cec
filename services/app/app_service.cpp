#include "services/app/app_service.hpp"

#include <cstddef>

namespace bw::services::app {
namespace {

constexpr std::size_t kMarkerSize = 27;

}  // namespace

// The marker's bytes are patched in the executable file after the build, so the
// compiler must neither fold reads of it into constants nor drop it: it is
// volatile, has external linkage and is kept by `used`. Its text must occur once
// in the executable, so nothing else spells it out.
extern const volatile char kBundleMarker[kMarkerSize + 1];
[[gnu::used]] const volatile char kBundleMarker[kMarkerSize + 1] = "_BRINDLEWAX_BUNDLE_TYPE_UNK";

std::string bundle_marker() {
  std::string out(kMarkerSize, '\0');
  for (std::size_t i = 0; i < kMarkerSize; ++i) out[i] = kBundleMarker[i];
  return out;
}

std::optional<std::string_view> bundle_type_from_marker(std::string_view marker) {
  if (marker.size() != kMarkerSize) return std::nullopt;
  std::string_view code = marker.substr(kMarkerSize - 3);
  if (code == "DEB") return "deb";
  if (code == "RPM") return "rpm";
  if (code == "APP") return "appimage";
  if (code == "MSI") return "msi";
  if (code == "NSS") return "nsis";
  return std::nullopt;
}

AppService::AppService(AppFacts facts) : facts_(std::move(facts)) {}

std::span<const bridge::Command> AppService::commands() const {
  using bridge::command;
  constexpr auto kUi = bridge::Runs::OnUiThread;
  static constexpr bridge::Command kCommands[] = {
      command<&AppService::name_command>("name", kUi),
      command<&AppService::version>("version", kUi),
      command<&AppService::identifier>("identifier", kUi),
      command<&AppService::bridge_version>("bridge_version", kUi),
      command<&AppService::bundle_type>("bundle_type", kUi),
  };
  return kCommands;
}

Result<Json> AppService::name_command(const bridge::Args&) const { return facts_.name; }
Result<Json> AppService::version(const bridge::Args&) const { return facts_.version; }
Result<Json> AppService::identifier(const bridge::Args&) const { return facts_.identifier; }
Result<Json> AppService::bridge_version(const bridge::Args&) const {
  return std::string(kBridgeVersion);
}
Result<Json> AppService::bundle_type(const bridge::Args&) const {
  auto kind = bundle_type_from_marker(bundle_marker());
  return kind ? Json(std::string(*kind)) : Json(nullptr);
}

}  // namespace bw::services::app
