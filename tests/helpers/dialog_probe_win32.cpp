// Plays the user's part with another program's dialog, for the Windows
// program's tests under Wine, and tells when Wine's desktop is ready:
//   dialog_probe_win32 desktop WxH     waits up to 30 s for the desktop to have
//                                      the display's size, W by H pixels
//   dialog_probe_win32 show TITLE      waits up to 30 s for a visible window titled
//                                      TITLE and prints its controls, one
//                                      "class|text" line each
//   dialog_probe_win32 link TITLE      activates the dialog's first link from
//                                      the keyboard (Tab to it, then Enter)
//   dialog_probe_win32 dismiss TITLE   presses the dialog's OK button
//   dialog_probe_win32 window CLASS    waits for a window of class CLASS, shown
//                                      or not, and prints its title
// Exit status 1 when the window is not found.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/wide.hpp"

namespace {

HWND wait_for(const wchar_t* class_name, const std::wstring& title) {
  for (int i = 0; i < 300; ++i) {
    HWND w = FindWindowW(class_name, title.empty() ? nullptr : title.c_str());
    if (w && (class_name || IsWindowVisible(w))) return w;
    Sleep(100);
  }
  return nullptr;
}

std::wstring text_of(HWND w) {
  wchar_t buffer[4096] = {};
  SendMessageTimeoutW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, nullptr);
  return buffer;
}

std::wstring class_of(HWND w) {
  wchar_t name[256] = {};
  GetClassNameW(w, name, 256);
  return name;
}

std::vector<HWND> controls(HWND dialog) {
  std::vector<HWND> out;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

void key(WORD vk) {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = vk;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
  Sleep(200);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  if (command == "desktop") {
    int width = 0, height = 0;
    if (std::sscanf(argv[2], "%dx%d", &width, &height) != 2) return 2;
    GetDesktopWindow();  // starts the desktop when none runs yet
    for (int i = 0; i < 300; ++i) {
      if (GetSystemMetrics(SM_CXSCREEN) == width && GetSystemMetrics(SM_CYSCREEN) == height) return 0;
      Sleep(100);
    }
    std::printf("%dx%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return 1;
  }
  if (command == "window") {
    HWND window = wait_for(bw::widen(argv[2]).c_str(), L"");
    if (!window) return 1;
    std::printf("%s\n", bw::narrow(text_of(window)).c_str());
    return 0;
  }
  HWND dialog = wait_for(nullptr, bw::widen(argv[2]));
  if (!dialog) return 1;
  if (command == "show") {
    std::printf("%s|%s\n", bw::narrow(class_of(dialog)).c_str(), bw::narrow(text_of(dialog)).c_str());
    for (HWND c : controls(dialog)) {
      if (!IsWindowVisible(c)) continue;
      std::printf("%s|%s\n", bw::narrow(class_of(c)).c_str(), bw::narrow(text_of(c)).c_str());
    }
    return 0;
  }
  SetForegroundWindow(dialog);
  Sleep(300);
  if (command == "link") {
    key(VK_TAB);
    key(VK_RETURN);
    return 0;
  }
  if (command == "dismiss") {
    for (HWND c : controls(dialog)) {
      if (GetDlgCtrlID(c) == IDOK) {
        PostMessageW(c, BM_CLICK, 0, 0);
        return 0;
      }
    }
    return 1;
  }
  return 2;
}
