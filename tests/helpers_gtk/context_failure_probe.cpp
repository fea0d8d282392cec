// Runs the shell with a context builder that fails, as a build whose compiled-in
// context is broken would.
#include <cstdlib>

#include "app/run.hpp"

int main() {
  std::exit(bw::app::run([]() -> bw::Result<bw::app::Context> {
    return bw::fail("a test context that cannot be built");
  }));
}
