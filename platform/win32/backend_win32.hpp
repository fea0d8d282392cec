#pragma once
// The Windows backend's dialogs and the web view runtime's presence, which
// platform::make_backend() builds on.
#include <windows.h>

#include <string>

namespace bw::platform::win32 {

// The web view runtime's download page, linked from the missing-runtime dialog.
inline constexpr char kRuntimeDownloadPage[] = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The missing-runtime dialog's text: `<a href="...">` marks its link.
[[nodiscard]] std::string missing_runtime_text();

// The error that ends the start when the runtime is missing.
inline constexpr char kMissingRuntime[] = "the WebView2 Runtime could not be found";

// Whether the system web view's runtime is installed for this machine or this user.
[[nodiscard]] bool webview_runtime_installed();

// UI thread. A modal task dialog with the error icon and an OK button, owned by
// `owner` (or none); `<a href="...">` in `text` is a link that opens with the
// system's default handler. Returns the button that ended it.
int task_dialog(HWND owner, const std::wstring& title, const std::wstring& text);

// UI thread. The dialog that tells the user the web view runtime is missing;
// returns when the user dismissed it.
void show_missing_runtime_dialog(HWND owner);

}  // namespace bw::platform::win32
