#pragma once
// The `open` command's rules: which addresses pages may open, which programs
// they may name, and which desktop operation an address goes to.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/launcher.hpp"
#include "services/shell/regex.hpp"

namespace bw::services::shell {

// Addresses of the web, mail and telephone: a lower-case scheme, at least one
// word character, then at least one more character.
inline constexpr std::string_view kDefaultOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
// Named when `open` is disabled: it can match nothing.
inline constexpr std::string_view kDisabledOpenPattern = "bridge^";

// The pattern from the `open` setting of the service settings (`setting` is the
// service's settings object, or null): absent or true gives the default, false
// gives none (open disabled), a string S gives "^" + S + "$". A pattern that does
// not compile fails with "invalid regex <pattern>: <reason>"; any other kind of
// value fails with a text that names the setting.
[[nodiscard]] Result<std::optional<Regex>> open_pattern_from_settings(const Json& settings);

// The program handed to the system for a `with` name (looked up lower-cased),
// or nullopt when the name is unknown.
[[nodiscard]] std::optional<std::string_view> program_for(std::string_view with);

// Opens `path` as the command does once its arguments are read: refuses an
// address that the pattern does not admit, then opens with `program`, shows a
// folder (falling back to the default handler), or uses the default handler.
// OS failures read "Scoped shell IO error: <text>". `done` runs once: at once
// for a refusal or a named program, else when the desktop has answered.
void open_address(const std::optional<Regex>& pattern, std::string_view path,
                  std::optional<std::string_view> program, const platform::Launcher& launcher,
                  std::function<void(Result<>)> done);

}  // namespace bw::services::shell
