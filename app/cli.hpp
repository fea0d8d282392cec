#pragma once
// What the command line asks of the program. Everything the shell needs is
// compiled in, so the options only print information; a web driver that starts
// the shell adds its own switch, which is accepted and changes nothing.
#include <span>
#include <string>
#include <string_view>

namespace bw::app {

inline constexpr int kUsageStatus = 2;

struct CommandLine {
  enum class Action { Run, PrintVersion, PrintHelp, Refuse };
  Action action = Action::Run;
  // The version or help text for stdout, or the one-line refusal for stderr.
  std::string text;
};

// `args` excludes the program name.
[[nodiscard]] CommandLine read_command_line(std::span<const std::string_view> args,
                                            std::string_view name, std::string_view version);

}  // namespace bw::app
