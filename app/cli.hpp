#pragma once
// What the command line asks of the program. Everything the shell needs is
// compiled in, so the options only print information; the one argument that
// changes what the shell does is a deep link, the address of a page of the
// hosted application to open. A web driver that starts the shell adds its own
// switch, which is accepted and changes nothing.
#include <span>
#include <string>
#include <string_view>

namespace bw::app {

inline constexpr int kUsageStatus = 2;

// What deep links are read against: the configured link scheme and the hosted
// application's address.
struct DeepLinkSetting {
  std::string_view link_scheme;
  std::string_view hosted_url;
};

struct CommandLine {
  enum class Action { Run, Open, PrintVersion, PrintHelp, Refuse };
  Action action = Action::Run;
  // The version or help text for stdout, or the one-line refusal for stderr.
  std::string text;
  // Open: the hosted address the argument stands for.
  std::string address;
};

// `args` excludes the program name.
[[nodiscard]] CommandLine read_command_line(std::span<const std::string_view> args, std::string_view name,
                                            std::string_view version, DeepLinkSetting links);

}  // namespace bw::app
