// A Win32 top-level window. Full screen is borderless: the caption and frame
// styles are taken off and the window covers its monitor; leaving restores the
// styles and the placement saved on entering. Closing asks the close guard on
// WM_CLOSE; the window is gone at WM_DESTROY.
#include "platform/win32/window_win32.hpp"

#include <windows.h>

#include <cmath>
#include <map>

#include "base/wide.hpp"
#include "platform/win32/accelerator_win32.hpp"
#include "platform/win32/error_win32.hpp"

namespace bw::platform::win32 {
namespace {

// Creates and drives one top-level window behind the Window interface. create_window builds the
// object, then its create() registers the shared window class and makes the native window, handing
// it the object's address so that the static procedure can route each message to handle(). From
// there messages become callbacks: the close guard, window events, the destroyed notice and menu
// choices. Menus travel the other way: fill_menu numbers the entries and records their keys, and a
// chosen number is turned back into its key.
constexpr wchar_t kClassName[] = L"BrindlewaxWindow";
// The program's icon group in its resources, the number of the system's own
// application icon; programs without it (test programs) get the system's.
constexpr WORD kProgramIcon = 32512;
// These are the bits that full screen clears from the style, and the set that framed_style()
// starts from for a decorated window.
constexpr DWORD kFramedStyle = WS_OVERLAPPEDWINDOW;

// Whether the user has chosen dark applications in the system's settings.
std::string system_theme() {
  // Starts at 1 so that a missing or unreadable setting counts as light; only a value that was
  // read and is 0 gives "dark".
  DWORD light = 1, size = sizeof light;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0 ? "dark" : "light";
}

// A 16x16 RGBA icon as the system's icon (BGRA with straight alpha).
HICON make_icon(std::span<const std::uint8_t> rgba) {
  constexpr int kSide = 16;
  // Exactly 16 * 16 * 4 = 1024 bytes are accepted. Anything else, an empty span included, yields
  // no icon, and create() then leaves the class icon in place.
  if (rgba.size() != kSide * kSide * 4) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = kSide;
  header.bV5Height = -kSide;  // top-down rows
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  // The masks describe each pixel as a little-endian 32-bit number, so its bytes lie in memory as
  // blue, green, red, alpha. The copy loop below must keep to that order.
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // Swaps red and blue: the RGBA bytes 10, 20, 30, 255 are stored as 30, 20, 10, 255.
    out[i] = rgba[i + 2], out[i + 1] = rgba[i + 1], out[i + 2] = rgba[i], out[i + 3] = rgba[i + 3];
  }
  // CreateIconIndirect requires a mask bitmap even when the colour bitmap carries its own alpha.
  HBITMAP mask = CreateBitmap(kSide, kSide, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  // The icon holds copies of both bitmaps, so they are released here whether or not it could be
  // made.
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

// Appends `entries` to `menu`; item ids index `keys`. Items show their
// accelerators after a tab, as Windows menus do; the accelerators go into
// `table` when there is one (a popup menu shows them without binding them).
void fill_menu(HMENU menu, const std::vector<MenuEntry>& entries, std::vector<std::uint64_t>& keys,
               std::vector<ACCEL>* table) {
  for (const MenuEntry& e : entries) {
    std::wstring text = widen(e.text);
    UINT flags = e.enabled ? MF_ENABLED : MF_GRAYED;
    if (e.type == MenuEntry::Type::Separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else if (e.type == MenuEntry::Type::Submenu) {
      HMENU sub = CreatePopupMenu();
      // Submenus share `keys` and `table` with their parent, so numbering runs depth first through
      // the whole menu. Submenus and separators take no number: a File submenu holding New, a
      // separator and Quit gives New id 1 and Quit id 2, with their keys at indexes 0 and 1.
      fill_menu(sub, e.children, keys, table);
      // Once appended, the submenu belongs to `menu`, and destroying the parent destroys it too.
      AppendMenuW(menu, flags | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else {
      if (e.type == MenuEntry::Type::Check && e.checked) flags |= MF_CHECKED;
      keys.push_back(e.key);
      // Taken after the push, so the id is the key's index plus one. Zero has to stay free because
      // TrackPopupMenu answers 0 when nothing was chosen.
      const auto id = static_cast<WORD>(keys.size());  // ids start at 1
      if (e.accelerator) {
        if (const std::string shown = accelerator_text(*e.accelerator); !shown.empty()) text += L"\t" + widen(shown);
        // The table entry carries the same id as the menu item, so the shortcut and the click
        // arrive in WM_COMMAND as the same number.
        if (auto entry = accelerator_entry(*e.accelerator, id); entry && table) table->push_back(*entry);
      }
      AppendMenuW(menu, flags | MF_STRING, id, text.c_str());
    }
  }
}

// Owns the native window, its icon, the menu bar and the accelerator table. The native window
// keeps a raw pointer to this object from WM_NCCREATE until WM_NCDESTROY, so the object must stay
// at one address for that time.
class Win32Window final : public Window {
 public:
  Win32Window(const WindowOptions& options, WindowCallbacks callbacks)
      : label_(options.label), callbacks_(std::move(callbacks)), wants_fullscreen_(options.fullscreen),
        decorated_(options.decorations), resizable_(options.resizable) {}

  ~Win32Window() override {
    // Cleared first because DestroyWindow delivers WM_DESTROY before it returns; an owner that
    // deletes the window therefore hears neither `destroyed` nor any late event.
    callbacks_ = {};
    if (window_) DestroyWindow(window_);
    // WM_SETICON does not hand over ownership, so the icon is freed here, once the window that
    // showed it is gone.
    if (icon_) DestroyIcon(icon_);
    if (menu_bar_) DestroyMenu(menu_bar_);
    if (accelerators_) DestroyAcceleratorTable(accelerators_);
  }

  Result<> create(const WindowOptions& options) {
    // The class is registered once per process, on the first call, and later windows reuse the
    // stored outcome.
    static const bool registered = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = &Win32Window::procedure;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kProgramIcon));
      window_class.hIconSm = static_cast<HICON>(
          LoadImageW(window_class.hInstance, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON,
                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
      window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      window_class.lpszClassName = kClassName;
      return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return std::unexpected(last_error());
    style_ = framed_style();
    const std::wstring title = widen(options.title);
    // `this` comes back as lpCreateParams in WM_NCCREATE. Messages are already handled before this
    // call returns, while window_ is still null, which is why handle() is given the window handle
    // as a parameter. The style lacks WS_VISIBLE, so the window starts hidden.
    window_ = CreateWindowExW(0, kClassName, title.c_str(), style_, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_) return std::unexpected(last_error());
    // The size is known in physical pixels only once the window has a monitor.
    const UINT dpi = GetDpiForWindow(window_);
    // Scales logical to physical pixels: 800 x 600 at 144 dpi becomes 1200 x 900. The next call
    // grows the rectangle by the frame, moving left and top below zero where there is one, so the
    // outer size is taken as right - left and bottom - top.
    RECT frame{0, 0, MulDiv(options.width, static_cast<int>(dpi), 96), MulDiv(options.height, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&frame, style_, FALSE, 0, dpi);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if ((icon_ = make_icon(options.icon_rgba))) {
      SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
      SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    }
    return {};
  }

  const std::string& label() const override { return label_; }

  void show(bool focus) override {
    if (wants_fullscreen_ && !fullscreen_) set_fullscreen(true);
    // The wish from the options counts for the first show only; a later show keeps whatever state
    // the window is in.
    wants_fullscreen_ = false;
    ShowWindow(window_, focus ? SW_SHOW : SW_SHOWNA);
    if (focus) SetForegroundWindow(window_);
  }

  std::string title() const override {
    // One extra character makes room for the terminator that GetWindowTextW writes. The resize to
    // the returned length drops it again: "Mail" needs a buffer of 5 and ends as 4.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window_, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
  }

  bool is_fullscreen() const override { return fullscreen_; }

  void set_fullscreen(bool on) override {
    // Entering twice would overwrite the saved placement with the full-screen one, and leaving
    // would then have nothing to return to.
    if (on == fullscreen_) return;
    if (on) {
      saved_placement_.length = sizeof saved_placement_;
      GetWindowPlacement(window_, &saved_placement_);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
      // Set before the window is resized, because SetWindowPos delivers WM_SIZE at once and a
      // Resized listener may ask is_fullscreen().
      fullscreen_ = true;
      SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>((style_ & ~kFramedStyle) | WS_POPUP));
      const RECT& r = monitor.rcMonitor;
      SetWindowPos(window_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
      fullscreen_ = false;
      SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(style_));
      SetWindowPlacement(window_, &saved_placement_);
      // Moves and resizes nothing; SWP_FRAMECHANGED makes Windows recalculate the frame, which a
      // change of style alone does not do.
      SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
  }

  PhysicalSize inner_size() const override {
    RECT r{};
    GetClientRect(window_, &r);
    return {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
  }
  PhysicalSize outer_size() const override {
    RECT r{};
    GetWindowRect(window_, &r);
    return {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
  }
  PhysicalPosition inner_position() const override {
    // The client area's own origin, turned into screen coordinates.
    POINT p{0, 0};
    ClientToScreen(window_, &p);
    return {p.x, p.y};
  }
  PhysicalPosition outer_position() const override {
    RECT r{};
    GetWindowRect(window_, &r);
    return {r.left, r.top};
  }
  double scale_factor() const override { return GetDpiForWindow(window_) / 96.0; }
  bool is_maximized() const override { return IsZoomed(window_); }
  bool is_minimized() const override { return IsIconic(window_); }
  bool is_focused() const override { return GetForegroundWindow() == window_; }
  bool is_decorated() const override { return decorated_; }
  // This and the next three read the stored framed style, not the live one, so their answers do
  // not change while full screen has removed those bits.
  bool is_resizable() const override { return (style_ & WS_THICKFRAME) != 0; }
  bool is_maximizable() const override { return (style_ & WS_MAXIMIZEBOX) != 0; }
  bool is_minimizable() const override { return (style_ & WS_MINIMIZEBOX) != 0; }
  bool is_closable() const override { return (style_ & WS_SYSMENU) != 0; }
  bool is_visible() const override { return IsWindowVisible(window_); }
  bool is_enabled() const override { return IsWindowEnabled(window_); }
  bool is_always_on_top() const override { return (GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
  std::string theme() const override { return system_theme(); }

  void set_maximized(bool on) override { ShowWindow(window_, on ? SW_MAXIMIZE : SW_RESTORE); }
  void set_minimized(bool on) override { ShowWindow(window_, on ? SW_MINIMIZE : SW_RESTORE); }

  void set_menu_bar(std::vector<MenuEntry> entries, MenuActivated activated) override {
    // The old handles are kept until the replacements are attached: SetMenu does not free the menu
    // it replaces, and UiLoop::run looks up the accelerator table through the window's property,
    // which must not name a destroyed table.
    HMENU old = menu_bar_;
    HACCEL old_accelerators = accelerators_;
    menu_bar_ = nullptr;
    accelerators_ = nullptr;
    // Must be empty before fill_menu runs, since ids are counted from the size of this vector.
    bar_keys_.clear();
    std::vector<ACCEL> table;
    if (!entries.empty()) {
      menu_bar_ = CreateMenu();
      fill_menu(menu_bar_, entries, bar_keys_, &table);
    }
    if (!table.empty()) accelerators_ = CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
    if (accelerators_) {
      SetPropW(window_, kAcceleratorTableProperty, accelerators_);
    } else {
      RemovePropW(window_, kAcceleratorTableProperty);
    }
    bar_activated_ = std::move(activated);
    SetMenu(window_, menu_bar_);
    if (old) DestroyMenu(old);
    if (old_accelerators) DestroyAcceleratorTable(old_accelerators);
  }

  void popup_menu(std::vector<MenuEntry> entries, std::optional<PhysicalPosition> at,
                  MenuActivated activated) override {
    HMENU menu = CreatePopupMenu();
    std::vector<std::uint64_t> keys;
    fill_menu(menu, entries, keys, nullptr);
    POINT p{};
    if (at) {
      // `at` is relative to the client area, while TrackPopupMenu expects screen coordinates, as
      // GetCursorPos already gives.
      p = {at->x, at->y};
      ClientToScreen(window_, &p);
    } else {
      GetCursorPos(&p);
    }
    // With TPM_RETURNCMD and TPM_NONOTIFY the choice is returned here and no WM_COMMAND is sent.
    // Popup ids start at 1 just like the menu bar's, so a message would be looked up in bar_keys_
    // and activate the wrong entry.
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, p.x, p.y, 0, window_, nullptr));
    DestroyMenu(menu);
    // Zero means the menu was dismissed. The menu is already destroyed, and the key comes from the
    // local vector.
    if (chosen >= 1 && chosen <= keys.size() && activated) activated(keys[chosen - 1]);
  }

  void show_about(const AboutInfo& about) override {
    std::string text = about.name.value_or("");
    if (about.version) text += " " + *about.version;
    for (const auto* line : {&about.comments, &about.copyright, &about.website}) {
      // `line` points to an optional, so `*line` tests for presence and `**line` is the text. Each
      // present part follows a blank line.
      if (*line) text += "\n\n" + **line;
    }
    const std::wstring wide = widen(text), caption = widen(about.name.value_or(""));
    // Modal: returns only after the user dismisses the box, while messages keep being dispatched
    // inside the call.
    MessageBoxW(window_, wide.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
  }

  // Sent, not posted: the close guard has answered, and the window may already be destroyed, when
  // this returns.
  void request_close() override { SendMessageW(window_, WM_CLOSE, 0, 0); }
  void destroy() override {
    // Skips the guard, since that is asked only on WM_CLOSE. After WM_NCDESTROY window_ is null,
    // so a repeated call does nothing.
    if (window_) DestroyWindow(window_);
  }

  void present(const std::string&) override {
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    SetForegroundWindow(window_);
  }

 private:
  DWORD framed_style() const {
    DWORD style = kFramedStyle;
    if (!resizable_) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    // Replaces the style outright: no caption, but the sizing border and maximize bit stay when
    // the window is resizable.
    if (!decorated_) style = WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU | (resizable_ ? WS_THICKFRAME | WS_MAXIMIZEBOX : 0);
    return style;
  }

  void emit(WindowEventKind kind, Json payload) {
    if (callbacks_.event) callbacks_.event(WindowEvent{kind, std::move(payload)});
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The first message that carries the pointer given to CreateWindowExW. Messages that come
    // before it, or after WM_NCDESTROY has cleared the pointer, find no object and get the default
    // handling.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(window, message, wparam, lparam);
  }

  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_CLOSE:
        // True from the guard keeps the window open; without a guard the window closes.
        if (callbacks_.close_requested && callbacks_.close_requested()) return 0;
        DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        // Moved into a local first, so the notice cannot be given a second time.
        if (auto destroyed = std::move(callbacks_.destroyed)) destroyed();
        callbacks_ = {};
        return 0;
      case WM_NCDESTROY:
        // The last message a window receives. The property goes before the table it names is
        // freed, and the cleared pointers keep the destructor and destroy() from using a dead
        // handle.
        RemovePropW(window, kAcceleratorTableProperty);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_ = nullptr;
        break;
      case WM_SIZE:
        // Minimizing would report a client area of 0 x 0, so it is not passed on as a resize.
        if (wparam != SIZE_MINIMIZED) {
          emit(WindowEventKind::Resized, Json{{"width", LOWORD(lparam)}, {"height", HIWORD(lparam)}});
        }
        return 0;
      case WM_MOVE: {
        RECT r{};
        // The message carries the client area's position, but the event reports that of the whole
        // window, hence the query.
        GetWindowRect(window, &r);
        emit(WindowEventKind::Moved, Json{{"x", r.left}, {"y", r.top}});
        return 0;
      }
      case WM_SETFOCUS:
        emit(WindowEventKind::Focused, nullptr);
        return 0;
      case WM_KILLFOCUS:
        emit(WindowEventKind::Blurred, nullptr);
        return 0;
      case WM_DPICHANGED: {
        // The system suggests the rectangle that keeps the window's logical size.
        const RECT* r = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        // Read after the move, so the event carries the new size. The high word of wparam is the
        // new dpi: 144 / 96 gives a scale factor of 1.5.
        const PhysicalSize size = inner_size();
        emit(WindowEventKind::ScaleChanged,
             Json{{"scaleFactor", HIWORD(wparam) / 96.0}, {"size", {{"width", size.width}, {"height", size.height}}}});
        return 0;
      }
      case WM_SETTINGCHANGE:
        if (lparam && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet") {
          const std::string now = system_theme();
          // The broadcast can arrive several times for one change, or for a change of colour only;
          // comparing with the last known theme lets through real switches alone.
          if (now != theme_) emit(WindowEventKind::ThemeChanged, theme_ = now);
        }
        break;
      case WM_COMMAND:
        // From the menu (0) or from its accelerator table (1).
        if (HIWORD(wparam) <= 1 && lparam == 0) {
          const std::size_t id = LOWORD(wparam);
          // Reverses the numbering of fill_menu: id 2 is the key at index 1. Ids outside the
          // current bar are ignored.
          if (id >= 1 && id <= bar_keys_.size() && bar_activated_) bar_activated_(bar_keys_[id - 1]);
          return 0;
        }
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  const std::string label_;
  WindowCallbacks callbacks_;
  // Null until CreateWindowExW has returned and again from WM_NCDESTROY on.
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  DWORD style_ = 0;  // the framed style, kept while full screen takes it off
  bool wants_fullscreen_;
  bool fullscreen_ = false;
  bool decorated_, resizable_;
  WINDOWPLACEMENT saved_placement_{};
  // The theme last reported, or the one found at construction.
  std::string theme_ = system_theme();
  HMENU menu_bar_ = nullptr;
  HACCEL accelerators_ = nullptr;  // the menu bar's, also held by the window's property
  std::vector<std::uint64_t> bar_keys_;
  MenuActivated bar_activated_;
};

}  // namespace

Result<std::unique_ptr<Window>> create_window(const WindowOptions& options, WindowCallbacks callbacks) {
  auto window = std::make_unique<Win32Window>(options, std::move(callbacks));
  // On failure the error is returned from here, and the destructor releases whatever had been made
  // by then.
  BW_TRY(window->create(options));
  return std::unique_ptr<Window>(std::move(window));
}

}  // namespace bw::platform::win32
