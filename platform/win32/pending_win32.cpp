// Stand-ins for the Windows services that are not written yet: each fails, or
// does nothing, in the way its interface allows, so that the core links and its
// unit tests run. A service leaves this file when its real version lands.
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/ending.hpp"
#include "platform/executable_watch.hpp"
#include "platform/timer.hpp"

namespace bw::platform {
namespace {

class PendingNetworkWatch final : public NetworkWatch {};

}  // namespace

// ---- The network watch ---------------------------------------------------------

std::unique_ptr<NetworkWatch> watch_network(std::function<void()>) {
  return std::make_unique<PendingNetworkWatch>();
}

// ---- The executable's watch -------------------------------------------------------

// Updates on Windows come from the installer, which ends the program first.
std::unique_ptr<ExecutableWatch> watch_executable(std::function<void()>) { return nullptr; }
std::unique_ptr<ExecutableWatch> watch_replacement(const std::string&, std::function<void()>) { return nullptr; }

Result<> start_program(const std::string&, const std::vector<std::string>&) {
  return fail("starting a program is not written for Windows yet");
}

// ---- Ending ----------------------------------------------------------------------

// The Windows backend reports no signals (a session's end is a window message),
// so nothing asks for this.
void end_by_signal(int signal) { std::_Exit(128 + signal); }

}  // namespace bw::platform
