/*
 * Turns the argument list into one action plus the text that goes with it, and prints nothing
 * itself. The arguments are read left to right: the first help or version option returns at once,
 * while an unknown argument is recorded and the reading goes on. An empty list leaves the action
 * at Run with no text.
 */
#include "app/cli.hpp"

#include <fmt/format.h>

namespace bw::app {
namespace {

std::string help_text(std::string_view name, std::string_view version) {
  return fmt::format(
      "Usage: {0} [OPTION]\n"
      "Opens the {0} window on the hosted application. The configuration is built\n"
      "into the program; it reads no settings file.\n"
      "\n"
      "Options:\n"
      "  -h, --help       print this help and exit\n"
      "  -V, --version    print \"{0} {1}\" and exit\n"
      "\n"
      "Environment:\n"
      "  BRIDGE_WEBVIEW_AUTOMATION   \"true\" (exactly) lets a web driver control the\n"
      "                              web view; any other value, or none, does not\n"
      "\n"
      "One window runs per profile folder: starting {0} again brings that window to\n"
      "the front and exits with status 0. A start-up failure prints one line and\n"
      "exits with status 101.\n",
      name, version);
}

}  // namespace

CommandLine read_command_line(std::span<const std::string_view> args, std::string_view name,
                              std::string_view version) {
  CommandLine out;
  for (std::string_view arg : args) {
    if (arg == "-h" || arg == "--help") return {CommandLine::Action::PrintHelp, help_text(name, version)};
    if (arg == "-V" || arg == "--version") {
      return {CommandLine::Action::PrintVersion, fmt::format("{} {}\n", name, version)};
    }
    // WebKitWebDriver starts the browser it drives with this switch; whether
    // automation is allowed is still decided by the environment switch alone.
    if (arg == "--automation") continue;
    // The first unknown argument is the one reported, and a later help or version option still
    // wins: `--foo --bar` refuses `--foo`, while `--foo -h` prints the help.
    if (out.action == CommandLine::Action::Run) {
      out = {CommandLine::Action::Refuse,
             fmt::format("{}: unknown argument '{}' (see '{} --help')", name, arg, name)};
    }
  }
  return out;
}

}  // namespace bw::app
