#pragma once
// The compiled-in configuration record: identity, the window list, security,
// build and packaging settings. Built once at start, read-only afterwards.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"

namespace bw::app {

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string to_string() const;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class Theme { Light, Dark };
enum class ScrollBarStyle { Default, FluentOverlay };

// One window of the window list. Sizes are logical pixels; the comments give the
// default a key takes when the source configuration leaves it out.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url = "index.html";  // app-relative path or absolute URL
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<Json> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;  // none: follow the system
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<std::pair<double, double>> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<Json> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;  // none: follows the build (off)
  std::optional<std::array<std::uint8_t, 4>> background_color;
  std::optional<std::string> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
};

enum class Pattern { Brownfield };

struct SecurityConfig {
  std::optional<std::string> csp;  // none
  bool freeze_prototype = false;
  Pattern pattern = Pattern::Brownfield;
  std::optional<std::string> asset_protocol;  // none
  std::vector<std::string> capabilities;      // empty: every compiled-in capability applies
};

struct AppSettings {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool tray_icon = false;
  bool global_page_api = false;
};

// Where the first page comes from: a directory embedded at build time, or an address.
struct FrontendDir {};
struct FrontendUrl { std::string url; };

struct BuildConfig {
  std::variant<FrontendDir, FrontendUrl> frontend = FrontendDir{};
  std::string dev_url;  // the hosted address; not read at run time
};

struct PackagingConfig {
  std::vector<std::string> icons;
  bool fixed_webview_runtime = false;
  std::optional<std::vector<std::string>> external_bin;  // absent
};

// The background of the start, offline and crash pages (RGBA).
inline constexpr std::array<std::uint8_t, 4> kStartPageBackground{0x08, 0x08, 0x0c, 0xff};

struct Config {
  std::string product_name;
  // The name people see and hear (the desktop entry's Name).
  std::string display_name;
  SemVer version;
  std::string identifier;
  // The scheme of the desktop links that open a page of the hosted application:
  // its address with this scheme in place of its own.
  std::string link_scheme;
  AppSettings app;
  BuildConfig build;
  PackagingConfig packaging;
  std::map<std::string, Json> plugins;  // service settings: empty

  const WindowConfig* window(std::string_view label) const;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package short name
};

// The record of this program.
[[nodiscard]] Config make_config();
[[nodiscard]] PackageInfo make_package_info(const Config& config);

// The hosted application's https address (scheme and host), set at build time.
[[nodiscard]] std::string_view hosted_app_url();

// 16x16 unpremultiplied RGBA, rows top to bottom: 1,024 bytes.
inline constexpr int kIconSize = 16;
[[nodiscard]] std::vector<std::uint8_t> make_default_icon();
// The same drawing at `size` by `size` pixels (the desktop's icon sizes).
[[nodiscard]] std::vector<std::uint8_t> make_icon(int size);

}  // namespace bw::app
