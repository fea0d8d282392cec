/*
 * Turns a tree of menu entries into GTK widgets. fill() and build_item() call each other, going
 * one submenu deeper each time, while labelled_item() makes the visible part of an item. A menu
 * has one shared callback, and its items hold references to it with their own keys, so it lives
 * until the last of them is gone. Whether an accelerator group is passed decides if shortcuts are
 * bound or merely drawn. The about dialog is separate and shares only pixbuf_of().
 */
#include "platform/gtk/menu_gtk.hpp"

#include <utility>

namespace bw::platform {
namespace {

using Activated = std::shared_ptr<MenuActivated>;

// What one item needs when it is activated. It belongs to the item's signal connection, which
// deletes it.
struct Activation {
  Activated activated;
  std::uint64_t key;
};

void on_item_activate(GtkMenuItem*, Activation* a) { (*a->activated)(a->key); }

// The key as a GDK keyval. Printable ASCII keyvals are the characters' codes.
guint keyval_of(const Accelerator& a) {
  using Key = Accelerator::Key;
  switch (a.key) {
    // The cast keeps a character above 127 from turning negative and then into a huge code point.
    case Key::Character: return gdk_unicode_to_keyval(static_cast<unsigned char>(a.character));
    // Function keyvals are consecutive, so F5 is GDK_KEY_F1 + 4. A number outside 1 to 24 gives 0,
    // no key.
    case Key::Function: return a.number >= 1 && a.number <= 24 ? GDK_KEY_F1 + a.number - 1 : 0;
    case Key::Space: return GDK_KEY_space;
    case Key::Tab: return GDK_KEY_Tab;
    case Key::Enter: return GDK_KEY_Return;
    case Key::Backspace: return GDK_KEY_BackSpace;
    case Key::Delete: return GDK_KEY_Delete;
    case Key::Escape: return GDK_KEY_Escape;
    case Key::Up: return GDK_KEY_Up;
    case Key::Down: return GDK_KEY_Down;
    case Key::Left: return GDK_KEY_Left;
    case Key::Right: return GDK_KEY_Right;
    case Key::Home: return GDK_KEY_Home;
    case Key::End: return GDK_KEY_End;
    case Key::PageUp: return GDK_KEY_Page_Up;
    case Key::PageDown: return GDK_KEY_Page_Down;
    case Key::Insert: return GDK_KEY_Insert;
  }
  return 0;
}

// Declared ahead because fill() and build_item() need each other.
GtkWidget* build_item(const MenuEntry& e, GtkAccelGroup* accelerators, const Activated& activated);

void fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
          const Activated& activated) {
  for (const MenuEntry& e : entries) gtk_menu_shell_append(shell, build_item(e, accelerators, activated));
}

GtkWidget* labelled_item(const MenuEntry& e) {
  if (e.type == MenuEntry::Type::Check) {
    GtkWidget* item = gtk_check_menu_item_new_with_label(e.text.c_str());
    // Setting a check item active emits "activate". build_item() connects its handler only after
    // this, so building a checked entry is not reported as a user's choice.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
    return item;
  }
  GtkWidget* item = gtk_menu_item_new();
  // The label is made by hand so that it can share the item with an icon. Tying it to the item
  // lets it show the shortcut bound to that item.
  GtkWidget* label = gtk_accel_label_new(e.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  // Without an icon, or with pixels that pixbuf_of() rejects, the item gets the label alone.
  if (GdkPixbuf* pixbuf = e.icon ? pixbuf_of(*e.icon) : nullptr) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, 16, 16, GDK_INTERP_BILINEAR);
    gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled));
    // The image keeps its own reference to the scaled copy, so both pixbufs made here can be let
    // go.
    g_object_unref(scaled);
    g_object_unref(pixbuf);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  return item;
}

GtkWidget* build_item(const MenuEntry& e, GtkAccelGroup* accelerators, const Activated& activated) {
  if (e.type == MenuEntry::Type::Separator) return gtk_separator_menu_item_new();
  GtkWidget* item = labelled_item(e);
  gtk_widget_set_sensitive(item, e.enabled);
  // A submenu returns before the accelerator and the handler: opening it reports nothing, and its
  // own accelerator is not used.
  if (e.type == MenuEntry::Type::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    if (accelerators) gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
    fill(GTK_MENU_SHELL(submenu), e.children, accelerators, activated);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  if (e.accelerator) {
    const auto [key, mods] = gtk_accelerator(*e.accelerator);
    // With a group the shortcut is bound, and the label picks it up from the item.
    if (key != 0 && accelerators) {
      gtk_widget_add_accelerator(item, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
    } else if (key != 0) {
      // Without a group the shortcut has to be written into the label, which is either the item's
      // direct child or, beside an icon, the last child of the box from labelled_item().
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
      if (GTK_IS_BOX(label)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(label));
        label = GTK_WIDGET(g_list_last(children)->data);
        g_list_free(children);
      }
      // Changes only what is drawn; the key itself triggers nothing.
      if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    }
  }
  // The lambda runs when the connection ends, at the latest with the item, and drops this item's
  // share of the callback.
  g_signal_connect_data(item, "activate", G_CALLBACK(&on_item_activate), new Activation{activated, e.key},
                        +[](gpointer p, GClosure*) { delete static_cast<Activation*>(p); }, GConnectFlags(0));
  return item;
}

}  // namespace

GtkAccelerator gtk_accelerator(const Accelerator& a) {
  static constexpr std::pair<Accelerator::Modifier, GdkModifierType> kMasks[] = {
      {Accelerator::Control, GDK_CONTROL_MASK}, {Accelerator::Shift, GDK_SHIFT_MASK},
      {Accelerator::Alt, GDK_MOD1_MASK},        {Accelerator::AltGr, GDK_MOD5_MASK},
      {Accelerator::Super, GDK_SUPER_MASK},
  };
  // A key without a keyval still gets its modifiers, so callers have to test `key` for 0.
  GtkAccelerator out{keyval_of(a), GdkModifierType(0)};
  for (const auto& [modifier, mask] : kMasks) {
    // The masks are separate bits: Control (4) and Shift (1) together give 5.
    if (a.has(modifier)) out.modifiers = GdkModifierType(out.modifiers | mask);
  }
  return out;
}

GdkPixbuf* pixbuf_of(const Pixels& pixels) {
  // Four bytes per pixel, so a 2 by 2 image needs exactly 16. Any other size would make GDK read
  // past the data or leave some unused. The product is computed in size_t so that large dimensions
  // do not overflow a narrower type.
  if (pixels.width == 0 || pixels.height == 0 ||
      pixels.rgba.size() != std::size_t{pixels.width} * pixels.height * 4) {
    return nullptr;
  }
  // g_bytes_new copies, so the pixbuf does not depend on `pixels` after the return; it holds its
  // own reference to the bytes. Rows follow each other without padding, hence a stride of width *
  // 4.
  GBytes* bytes = g_bytes_new(pixels.rgba.data(), pixels.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(pixels.width),
                                                static_cast<int>(pixels.height), static_cast<int>(pixels.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

GtkWidget* build_menu_bar(const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
                          MenuActivated activated) {
  GtkWidget* bar = gtk_menu_bar_new();
  // Wrapped once here, so that all levels of the menu share one callback instead of copying it per
  // item.
  fill(GTK_MENU_SHELL(bar), entries, accelerators, std::make_shared<MenuActivated>(std::move(activated)));
  return bar;
}

GtkWidget* build_popup_menu(const std::vector<MenuEntry>& entries, MenuActivated activated) {
  GtkWidget* menu = gtk_menu_new();
  fill(GTK_MENU_SHELL(menu), entries, nullptr, std::make_shared<MenuActivated>(std::move(activated)));
  return menu;
}

void show_about_dialog(GtkWindow* parent, const AboutInfo& about) {
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  // A missing value leaves the dialog's own default in place.
  auto set = [](const std::optional<std::string>& value, auto setter, GtkAboutDialog* d) {
    if (value) setter(d, value->c_str());
  };
  set(about.name, &gtk_about_dialog_set_program_name, dialog);
  set(about.version, &gtk_about_dialog_set_version, dialog);
  set(about.comments, &gtk_about_dialog_set_comments, dialog);
  set(about.copyright, &gtk_about_dialog_set_copyright, dialog);
  set(about.license, &gtk_about_dialog_set_license, dialog);
  set(about.website, &gtk_about_dialog_set_website, dialog);
  set(about.website_label, &gtk_about_dialog_set_website_label, dialog);
  if (!about.authors.empty()) {
    std::vector<const char*> authors;
    for (const std::string& a : about.authors) authors.push_back(a.c_str());
    // GTK reads the list up to a null pointer and copies the strings, so the vector may go out of
    // scope.
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(dialog, authors.data());
  }
  if (GdkPixbuf* logo = about.icon ? pixbuf_of(*about.icon) : nullptr) {
    gtk_about_dialog_set_logo(dialog, logo);
    g_object_unref(logo);
  }
  // The toolkit would hand any link to the desktop as it stands; the shell
  // decides what may be opened. Returning TRUE keeps the toolkit out.
  using OpenLink = std::function<void(const std::string&)>;
  // The dialog stays open after this function returns, so it gets its own copy of the callback,
  // deleted with the connection.
  g_signal_connect_data(
      dialog, "activate-link", G_CALLBACK(+[](GtkAboutDialog*, const char* uri, OpenLink* open) -> gboolean {
        if (*open && uri) (*open)(uri);
        return TRUE;
      }),
      new OpenLink(about.open_link), +[](gpointer p, GClosure*) { delete static_cast<OpenLink*>(p); },
      GConnectFlags(0));
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  // No loop waits for the dialog; any response, closing the window included, destroys it.
  g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
  gtk_widget_show_all(GTK_WIDGET(dialog));
}

}  // namespace bw::platform
