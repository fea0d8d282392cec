// Command-line arguments are ignored: the configuration is compiled in, and a web
// driver that starts the shell may pass arguments of its own.
#include <cstdlib>

#include "app/run.hpp"

int main() { std::exit(bw::app::run()); }
