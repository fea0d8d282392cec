#pragma once
// Desktop notifications as the services see them: handed to the system and
// forgotten. Nothing reports whether one was shown.
#include <memory>
#include <optional>
#include <string>

namespace bw::platform {

struct DesktopNotification {
  std::string app_name;  // the product name
  std::string app_id;    // the identifier, which names the program's desktop entry
  std::string title;
  std::string body;                  // may be empty
  std::optional<std::string> sound;  // the page's sound name; absent: silent
};

// Thread-safe: show() may be called from any thread.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Any thread. Starts handing `notification` to the system and returns at once,
  // without waiting for any answer; a failure along the way is dropped.
  virtual void show(DesktopNotification notification) = 0;
};

// The running system's notification service.
[[nodiscard]] std::shared_ptr<Notifier> system_notifier();

}  // namespace bw::platform
