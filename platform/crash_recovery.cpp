/*
 * Chooses between reloading and the crash page from how the web process ended and how long its
 * page had run, a start time that each end uses up.
 */
#include "platform/crash_recovery.hpp"

#include "base/i18n.hpp"

#include <utility>

namespace bw::platform {

std::string web_process_end_reason(WebProcessEnd end) {
  switch (end) {
    case WebProcessEnd::Crashed: return tr("The page stopped unexpectedly.");
    case WebProcessEnd::MemoryLimit: return tr("The page used more memory than it may and was stopped.");
    case WebProcessEnd::ByShell: return tr("The page stopped responding and was ended.");
  }
  return tr("The page stopped unexpectedly.");
}

CrashResponse CrashRecovery::web_process_ended(WebProcessEnd end, Clock::time_point now) {
  // Cleared on every path, so a second crash without a new page_started shows the page.
  std::optional<Clock::time_point> started = std::exchange(started_, std::nullopt);
  if (end == WebProcessEnd::ByShell) return CrashResponse::ReloadNow;
  if (started && now - *started >= kReloadAfterRunning) return CrashResponse::ReloadNow;
  return CrashResponse::ShowPage;
}

}  // namespace bw::platform
