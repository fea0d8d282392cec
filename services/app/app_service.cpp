#include "services/app/app_service.hpp"

#include <cstddef>

namespace bw::services {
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

AppService::AppService(PackageInfo package) : package_(std::move(package)) {}

std::span<const bridge::Command> AppService::commands() const {
  using bridge::member;
  static constexpr bridge::Command kCommands[] = {
      {"name", &member<AppService, &AppService::name_command>},
      {"version", &member<AppService, &AppService::version>},
      {"identifier", &member<AppService, &AppService::identifier>},
      {"bridge_version", &member<AppService, &AppService::bridge_version>},
      {"bundle_type", &member<AppService, &AppService::bundle_type>},
  };
  return kCommands;
}

void AppService::name_command(bridge::Call call) { call.resolver.resolve(package_.name); }
void AppService::version(bridge::Call call) { call.resolver.resolve(package_.version); }
void AppService::identifier(bridge::Call call) { call.resolver.resolve(package_.identifier); }
void AppService::bridge_version(bridge::Call call) {
  call.resolver.resolve(std::string(kBridgeVersion));
}
void AppService::bundle_type(bridge::Call call) {
  auto kind = bundle_type_from_marker(bundle_marker());
  call.resolver.resolve(kind ? Json(std::string(*kind)) : Json(nullptr));
}

}  // namespace bw::services
