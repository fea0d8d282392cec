#include "app/cli.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "app/deep_link.hpp"
#include "base/i18n.hpp"

namespace bw::app {
namespace {

std::string help_text(std::string_view name, std::string_view version, DeepLinkSetting links) {
  // Translators: {0} is the program's name, {1} its version, {2} the scheme
  // of its links ("brindlewax"), {3} the hosted application's address. Keep
  // the option names, BRIDGE_WEBVIEW_AUTOMATION, "true", ADDRESS, HOST and
  // PATH as they are, and each line under 80 columns.
  return trf(
      "Usage: {0} [OPTION]\n"
      "  or:  {0} ADDRESS\n"
      "Opens the {0} window on the hosted application. The configuration is built\n"
      "into the program; it reads no settings file.\n"
      "\n"
      "ADDRESS opens that page of the hosted application instead of its front page:\n"
      "either the application's address with its scheme replaced by \"{2}\"\n"
      "({2}://HOST/PATH stands for {3}/PATH when HOST is the application's),\n"
      "or an address on {3} itself. Any other address is refused with\n"
      "status 2. Desktop links of the form {2}:... open this way.\n"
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
      "the front and exits with status 0; given an ADDRESS, the window goes to that\n"
      "page. A start-up failure prints one line and exits with status 101.\n",
      name, version, links.link_scheme, links.hosted_url);
}

// An argument repeated in a refusal: control characters would reach the
// terminal, and a long one would not fit one line.
std::string shown(std::string_view arg) {
  constexpr std::size_t kLongest = 64;
  std::string out;
  for (char c : arg.substr(0, kLongest)) {
    auto u = static_cast<unsigned char>(c);
    out += u < 0x20 || u == 0x7f ? '?' : c;
  }
  if (arg.size() > kLongest) out += "...";
  return out;
}

}  // namespace

CommandLine read_command_line(std::span<const std::string_view> args, std::string_view name,
                              std::string_view version, DeepLinkSetting links) {
  std::optional<CommandLine> refusal;
  std::vector<std::string_view> addresses;
  for (std::string_view arg : args) {
    if (arg == "-h" || arg == "--help") {
      return {CommandLine::Action::PrintHelp, help_text(name, version, links), {}};
    }
    if (arg == "-V" || arg == "--version") {
      return {CommandLine::Action::PrintVersion, fmt::format("{} {}\n", name, version), {}};
    }
    // WebKitWebDriver starts the browser it drives with this switch; whether
    // automation is allowed is still decided by the environment switch alone.
    if (arg == "--automation") continue;
    if (arg.starts_with('-')) {
      if (!refusal) {
        refusal = CommandLine{CommandLine::Action::Refuse,
                              trf("{0}: unknown option '{1}' (see '{0} --help')", name, shown(arg)),
                              {}};
      }
      continue;
    }
    addresses.push_back(arg);
  }
  if (refusal) return *refusal;
  if (addresses.empty()) return {};
  if (addresses.size() > 1) {
    return {CommandLine::Action::Refuse,
            trf("{0}: one address at most, not {1} (see '{0} --help')", name, addresses.size()),
            {}};
  }
  auto address = deep_link_address(addresses.front(), links.link_scheme, links.hosted_url);
  if (!address) {
    return {CommandLine::Action::Refuse,
            trf("{0}: cannot open the address: {1}", name, address.error().message), {}};
  }
  return {CommandLine::Action::Open, {}, std::move(*address)};
}

}  // namespace bw::app
