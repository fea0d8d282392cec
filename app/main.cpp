// The options only print information (see app/cli.hpp); the one argument that
// changes what the shell does is a deep link. The shell itself takes its whole
// configuration from the program.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/cli.hpp"
#include "app/config.hpp"
#include "app/run.hpp"
#include "base/i18n.hpp"

int main(int argc, char** argv) {
  // Before anything that a person reads: --help and the start-up lines are in
  // the user's language too.
  bw::start_translations();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const bw::app::Config config = bw::app::make_config();
  auto command_line = bw::app::read_command_line(args, config.product_name, config.version.to_string(),
                                                 {config.link_scheme, config.build.dev_url});
  bw::app::RunOptions options;
  switch (command_line.action) {
    case bw::app::CommandLine::Action::PrintVersion:
    case bw::app::CommandLine::Action::PrintHelp:
      std::fputs(command_line.text.c_str(), stdout);
      return 0;
    case bw::app::CommandLine::Action::Refuse:
      std::fprintf(stderr, "%s\n", command_line.text.c_str());
      return bw::app::kUsageStatus;
    case bw::app::CommandLine::Action::Open:
      options.deep_link = std::move(command_line.address);
      break;
    case bw::app::CommandLine::Action::Run:
      break;
  }
  std::exit(bw::app::run(bw::app::build_context, options));
}
