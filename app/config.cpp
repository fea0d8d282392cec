#include "app/config.hpp"

#include <cmath>
#include <fmt/format.h>

namespace bw::app {

std::string SemVer::to_string() const { return fmt::format("{}.{}.{}", major, minor, patch); }

const WindowConfig* Config::window(std::string_view label) const {
  for (const WindowConfig& w : app.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::string_view hosted_app_url() { return BW_APP_URL; }

Config make_config() {
  Config c;
  c.product_name = "brindlewax";
  c.version = {2, 4, 0};
  c.identifier = "com.kestrune.brindlewax";

  WindowConfig main;
  main.label = "main";
  main.width = 1200;
  main.height = 770;
  main.title = "BRINDLEWAX";
  main.fullscreen = true;
  c.app.windows.push_back(std::move(main));

  c.build.frontend = FrontendDir{};
  c.build.dev_url = std::string(hosted_app_url());
  c.packaging.icons = {"icons/logo.ico", "icons/32x32.png"};
  return c;
}

PackageInfo make_package_info(const Config& config) {
  return PackageInfo{
      .name = config.product_name,
      .version = config.version,
      .authors = "you",
      .description = "A desktop shell for the hosted Brindlewax application.",
      .crate_name = "app",
  };
}

std::vector<std::uint8_t> make_default_icon() {
  // A brindled wax drop: a round amber body with darker diagonal streaks on a
  // transparent ground, soft at the edge.
  std::vector<std::uint8_t> rgba(kIconSize * kIconSize * 4);
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      double dx = x + 0.5 - 8.0, dy = y + 0.5 - 8.5;
      double d = std::sqrt(dx * dx + dy * dy);
      double alpha = std::clamp(7.0 - d, 0.0, 1.0);
      bool streak = ((x + y) % 5) < 2;
      std::uint8_t* p = &rgba[(y * kIconSize + x) * 4];
      p[0] = streak ? 0x8a : 0xe0;
      p[1] = streak ? 0x4b : 0x9a;
      p[2] = streak ? 0x1c : 0x3c;
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return rgba;
}

}  // namespace bw::app
