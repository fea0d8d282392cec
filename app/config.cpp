#include "app/config.hpp"

#include <algorithm>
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
  c.display_name = "Brindlewax";
  c.version = {BW_VERSION_MAJOR, BW_VERSION_MINOR, BW_VERSION_PATCH};
  c.identifier = "com.kestrune.brindlewax";
  c.link_scheme = "brindlewax";

  WindowConfig main;
  main.label = "main";
  main.width = 1200;
  main.height = 770;
  main.title = "BRINDLEWAX";
  main.fullscreen = true;
  // The start page's colour: the window shows it from its first frame, so no
  // grey flashes before the page, the offline page or the crash page paints.
  main.background_color = kStartPageBackground;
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

std::vector<std::uint8_t> make_icon(int size) {
  // A brindled wax drop: a round amber body with darker diagonal streaks on a
  // transparent ground, soft at the edge. Drawn on a 16-unit grid, so every size
  // shows the same drop and 16 pixels is the grid itself.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  const double unit = double(kIconSize) / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double u = x * unit, v = y * unit;  // the pixel's corner on the grid
      double dx = u + unit / 2 - 8.0, dy = v + unit / 2 - 8.5;
      double d = std::sqrt(dx * dx + dy * dy);
      double alpha = std::clamp((7.0 - d) / unit, 0.0, 1.0);  // one pixel of soft edge
      bool streak = std::fmod(u + v, 5.0) < 2.0;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      p[0] = streak ? 0x8a : 0xe0;
      p[1] = streak ? 0x4b : 0x9a;
      p[2] = streak ? 0x1c : 0x3c;
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return rgba;
}

std::vector<std::uint8_t> make_default_icon() { return make_icon(kIconSize); }

}  // namespace bw::app
