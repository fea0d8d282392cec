// Stand-ins for the Windows services that are not written yet: each fails, or
// does nothing, in the way its interface allows, so that the core links and its
// unit tests run. A service leaves this file when its real version lands.
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/ending.hpp"
#include "platform/instance.hpp"
#include "platform/timer.hpp"

namespace bw::platform {
namespace {

std::unexpected<Error> not_yet(std::string_view what) {
  return fail(std::string(what) + " is not available on Windows yet");
}

class PendingNetworkWatch final : public NetworkWatch {};

}  // namespace

// ---- The network watch ---------------------------------------------------------

std::unique_ptr<NetworkWatch> watch_network(std::function<void()>) {
  return std::make_unique<PendingNetworkWatch>();
}

// ---- Ending and the single instance ------------------------------------------

void end_by_signal(int signal) { std::_Exit(128 + signal); }

Result<InstanceOutcome> claim_instance(const std::string&, LaunchHandlers, const std::string&) {
  return not_yet("claiming the single instance");
}

}  // namespace bw::platform
