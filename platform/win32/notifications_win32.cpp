// Desktop notifications on Windows: each one becomes a toast document, shown
// under the program's identity by the Windows runtime's toast notifier.
//
// The toast notifier and the XML document it reads are Windows runtime classes
// (Windows.UI.Notifications, Windows.Data.Xml.Dom), and this toolchain's
// headers declare neither: the call to them cannot be written here without
// declaring those interfaces by hand. Until it is, show_toast() fails with a
// text that says so, and the notifiers, which drop failures by their contract,
// show nothing; the document and identity that the call would be given are
// built as they will be.
#include <windows.h>

#include <filesystem>
#include <thread>

#include "base/result.hpp"
#include "base/wide.hpp"
#include "platform/notifications.hpp"
#include "platform/toast.hpp"
#include "platform/win32/error_win32.hpp"
#include "platform/win32/notifications_win32.hpp"

namespace bw::platform {
namespace {

// The running system's major version, as the system itself reports it
// (GetVersionEx answers what the program's manifest claims instead).
unsigned os_major_version() {
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    if (auto get = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))) {
      if (get(&info) == 0) return info.dwMajorVersion;
    }
  }
  return 10;
}

Result<std::string> executable_folder() {
  const std::wstring path = BW_TRY(program_file());
  return narrow(std::filesystem::path(path).parent_path().wstring());
}

// Builds and shows the toast on a thread of its own; a failure is dropped.
void show_in_background(DesktopNotification notification) {
  std::thread([n = std::move(notification)] {
    auto folder = executable_folder();
    if (!folder) return;
    ToastContent content{n.title, n.body, n.sound};
    (void)win32::show_toast(toast_document(content, os_major_version()), toast_app_identity(*folder, n.app_id));
  }).detach();
}

class ToastNotifier final : public Notifier {
 public:
  void show(DesktopNotification notification) override { show_in_background(std::move(notification)); }
};

}  // namespace

namespace win32 {

Result<> show_toast(const std::string& /*document*/, const std::string& /*app_identity*/) {
  return fail("toast notifications are not available: this build has no declarations of the Windows runtime's "
              "toast and XML document interfaces");
}

}  // namespace win32

std::shared_ptr<Notifier> system_notifier() {
  static const auto notifier = std::make_shared<ToastNotifier>();
  return notifier;
}

// The notice is shown as a toast of its own text: a toast's buttons call the
// program back through COM activation, which needs an identity registered at
// installation, so the actions are left out.
void show_notice_with_actions(DesktopNotification notice, std::vector<NotificationAction> /*actions*/,
                              NotificationActionInvoked /*invoked*/) {
  show_in_background(std::move(notice));
}

}  // namespace bw::platform
