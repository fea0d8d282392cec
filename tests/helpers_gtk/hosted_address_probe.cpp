// Runs the shell with another hosted address, taken from the environment
// variable BRINDLEWAX_PROBE_HOSTED_URL (a web driver that starts this program
// adds arguments of its own): the window opens that address directly.
#include <cstdlib>
#include <string>

#include "app/run.hpp"

int main() {
  const char* url = std::getenv("BRINDLEWAX_PROBE_HOSTED_URL");
  if (!url) return 2;
  std::exit(bw::app::run([address = std::string(url)]() -> bw::Result<bw::app::Context> {
    auto ctx = bw::app::build_context();
    if (!ctx) return ctx;
    ctx->config.build.dev_url = address;
    for (bw::app::WindowConfig& w : ctx->config.app.windows) w.url = address;
    return ctx;
  }));
}
