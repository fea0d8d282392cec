#pragma once
// One running shell per profile folder. The first process to claim a name on the
// session bus keeps it for its whole life; a later process with the same name
// asks the first to present its window, or hands it the address it was started
// with, and leaves the profile to it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/result.hpp"

namespace bw::platform {

// Held by the first process; dropping it gives the name up.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
};

// Another process holds the name and has been asked to present its window, or
// to open the address handed over.
struct OtherInstance {
  // The holder's one-line reason when it refused the address.
  std::optional<std::string> refused;
};

using InstanceOutcome = std::variant<std::unique_ptr<InstanceClaim>, OtherInstance>;

// Runs on the UI thread when a later launch asks the holder to present its
// window, with the launch's startup-notification id (empty when it had none).
using PresentRequest = std::function<void(const std::string& startup_id)>;

// Runs on the UI thread when a later launch hands over an address: the holder
// checks it, presents its window and opens it, or refuses it with one line
// that goes back to the launch.
using OpenRequest = std::function<Result<>(const std::string& address, const std::string& startup_id)>;

struct LaunchHandlers {
  PresentRequest present;
  OpenRequest open;
};

// UI thread, before the loop runs. `bus_name` is a valid well-known bus name.
// A later launch passes its `DESKTOP_STARTUP_ID` on, so the desktop's launch
// feedback ends at the presented window; with a non-empty `address` it asks the
// holder to open that instead of only presenting its window, and returns once
// the holder has taken it or refused it. Fails with one line when the session
// bus cannot be reached or the holder does not answer.
[[nodiscard]] Result<InstanceOutcome> claim_instance(const std::string& bus_name, LaunchHandlers handlers,
                                                     const std::string& address = {});

}  // namespace bw::platform
