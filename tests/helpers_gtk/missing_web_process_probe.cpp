// Runs the shell as if the web view runtime's helper program were not installed.
#include <cstdlib>

#include "app/run.hpp"

int main() {
  std::exit(bw::app::run(bw::app::build_context, {.web_process = "/nonexistent/WebKitWebProcess"}));
}
