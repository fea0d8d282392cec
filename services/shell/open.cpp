#include "services/shell/open.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/ascii.hpp"
#include "base/log.hpp"

namespace bw::services::shell {
namespace {

// Names are in lower case because program_for compares them with its lowered input: "Google
// Chrome" finds "google-chrome".
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kPrograms = {{
    {"open", "open"},
    {"start", "start"},
    {"xdg-open", "xdg-open"},
    {"gio", "gio"},
    {"gnome-open", "gnome-open"},
    {"kde-open", "kde-open"},
    {"wslview", "wslview"},
    {"firefox", "firefox"},
    {"chrome", "google-chrome"},
    {"google chrome", "google-chrome"},
    {"chromium", "chromium"},
    {"safari", "safari"},
}};

Error validation_error(std::string_view pattern) {
  return Error{fmt::format("Scoped command argument at position 0 was found, but failed regex validation {}",
                           pattern)};
}

Error io_error(const Error& e) { return Error{"Scoped shell IO error: " + e.message}; }

}  // namespace

Result<std::optional<Regex>> open_pattern_from_settings(const Json& settings) {
  const Json* setting = nullptr;
  if (settings.is_object()) {
    if (auto it = settings.find("open"); it != settings.end() && !it->is_null()) setting = &*it;
  }
  std::string pattern;
  if (setting == nullptr || (setting->is_boolean() && setting->get<bool>())) {
    pattern = kDefaultOpenPattern;
  } else if (setting->is_boolean()) {
    return std::optional<Regex>();
  } else if (setting->is_string()) {
    pattern = "^" + setting->get<std::string>() + "$";
  } else {
    return fail("the shell setting `open` must be a boolean or a string");
  }
  auto regex = BW_TRY(Regex::compile(std::move(pattern)));
  return std::optional<Regex>(std::move(regex));
}

std::optional<std::string_view> program_for(std::string_view with) {
  const std::string lower = ascii_lowercase(with);
  for (const auto& [name, program] : kPrograms) {
    if (name == lower) return program;
  }
  return std::nullopt;
}

void open_address(const std::optional<Regex>& pattern, std::string_view path,
                  std::optional<std::string_view> program, const platform::Launcher& launcher,
                  std::function<void(Result<>)> done) {
  if (!pattern) {
    log::warning("the shell configuration disables `open` for pages");
    return done(std::unexpected(validation_error(kDisabledOpenPattern)));
  }
  if (!pattern->search(path)) return done(std::unexpected(validation_error(pattern->source())));
  // Takes over `done`, which must not be called directly after this; the paths below go through
  // `answer`, so launcher failures get the IO prefix.
  auto answer = [done = std::move(done)](Result<> opened) {
    if (!opened) return done(std::unexpected(io_error(opened.error())));
    done({});
  };
  if (program) return answer(launcher.open_with(*program, path));
  if (!launcher.is_folder(path)) return launcher.open_default(path, std::move(answer));
  // The file manager may be missing; the default handler for folders stands in.
  launcher.show_folder(path, [&launcher, folder = std::string(path), answer = std::move(answer)](Result<> shown) mutable {
    // May run after open_address has returned: `folder` is a copy of `path` for that reason, and
    // the launcher, held by reference, must still exist.
    if (shown) return answer({});
    launcher.open_default(folder, std::move(answer));
  });
}

}  // namespace bw::services::shell
