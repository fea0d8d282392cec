#pragma once
// One running shell per profile folder. The first process to claim a name on the
// session bus keeps it for its whole life; a later process with the same name
// asks the first to present its window and leaves the profile to it.
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "base/result.hpp"

namespace bw::platform {

// Held by the first process; dropping it gives the name up.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
};

// Another process holds the name and has been asked to present its window.
struct OtherInstance {};

using InstanceOutcome = std::variant<std::unique_ptr<InstanceClaim>, OtherInstance>;

// Runs on the UI thread when a later launch asks the holder to present its
// window, with the launch's startup-notification id (empty when it had none).
using PresentRequest = std::function<void(const std::string& startup_id)>;

// UI thread, before the loop runs. `bus_name` is a valid well-known bus name.
// A later launch passes its `DESKTOP_STARTUP_ID` on, so the desktop's launch
// feedback ends at the presented window. Fails with one line when the session
// bus cannot be reached or the holder does not answer.
[[nodiscard]] Result<InstanceOutcome> claim_instance(const std::string& bus_name, PresentRequest present);

}  // namespace bw::platform
