// Stand-ins for the Windows services that are not written yet: each fails, or
// does nothing, in the way its interface allows, so that the core links and its
// unit tests run. A service leaves this file when its real version lands.
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/ending.hpp"
#include "platform/instance.hpp"
#include "platform/launcher.hpp"
#include "platform/notifications.hpp"
#include "platform/process.hpp"
#include "platform/timer.hpp"

namespace bw::platform {
namespace {

std::unexpected<Error> not_yet(std::string_view what) {
  return fail(std::string(what) + " is not available on Windows yet");
}

class PendingLauncher final : public Launcher {
 public:
  void open_default(std::string_view, Done done) const override { done(not_yet("opening addresses")); }
  void show_folder(std::string_view, Done done) const override { done(not_yet("showing folders")); }
  Result<> open_with(std::string_view, std::string_view) const override { return not_yet("opening with a program"); }
  bool is_folder(std::string_view) const override { return false; }
};

class PendingNotifier final : public Notifier {
 public:
  void show(DesktopNotification) override {}
};

// Never fires: there is no UI loop on Windows yet.
class PendingTimer final : public UiTimer {
 public:
  void start(std::chrono::milliseconds, std::function<void()>) override {}
  void stop() override {}
};

class PendingNetworkWatch final : public NetworkWatch {};

}  // namespace

// ---- Processes ---------------------------------------------------------------

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) fd_ = std::exchange(other.fd_, -1);
  return *this;
}
Result<std::size_t> PipeReader::read(std::span<std::uint8_t>) { return not_yet("reading pipes"); }
void PipeReader::close() { fd_ = -1; }

PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
  if (this != &other) fd_ = std::exchange(other.fd_, -1);
  return *this;
}
Result<> PipeWriter::write_all(std::span<const std::uint8_t>) { return not_yet("writing pipes"); }
void PipeWriter::close() { fd_ = -1; }

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const ProcessOptions&) {
  return not_yet("starting programs");
}
ChildProcess::~ChildProcess() = default;
Result<ExitStatus> ChildProcess::wait() { return not_yet("waiting for programs"); }
Result<> ChildProcess::kill() { return not_yet("killing programs"); }

Result<std::pair<Bytes, Bytes>> read_to_end(PipeReader&, PipeReader&) { return not_yet("reading pipes"); }

Result<> start_detached(const std::string&, const std::vector<std::string>&) {
  return not_yet("starting programs");
}

// ---- The launcher, notifications, timers -------------------------------------

const Launcher& system_launcher() {
  static const PendingLauncher launcher;
  return launcher;
}

std::shared_ptr<Notifier> system_notifier() { return std::make_shared<PendingNotifier>(); }

void show_notice_with_actions(DesktopNotification, std::vector<NotificationAction>, NotificationActionInvoked) {}

std::unique_ptr<UiTimer> make_ui_timer() { return std::make_unique<PendingTimer>(); }

std::unique_ptr<NetworkWatch> watch_network(std::function<void()>) {
  return std::make_unique<PendingNetworkWatch>();
}

// ---- Ending and the single instance ------------------------------------------

void end_by_signal(int signal) { std::_Exit(128 + signal); }

Result<InstanceOutcome> claim_instance(const std::string&, PresentRequest) {
  return not_yet("claiming the single instance");
}

}  // namespace bw::platform
