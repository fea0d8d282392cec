#pragma once
// Native GTK menus built from menu entries, and the about dialog. UI thread only.
#include <gtk/gtk.h>

#include <memory>

#include "platform/window.hpp"

namespace bw::platform {

// A menu bar holding `entries`; accelerators go into `accelerators`. Activations
// call `activated` with the entry's key.
[[nodiscard]] GtkWidget* build_menu_bar(const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
                                        MenuActivated activated);

// A popup menu holding `entries`; accelerators are shown but not bound.
[[nodiscard]] GtkWidget* build_popup_menu(const std::vector<MenuEntry>& entries, MenuActivated activated);

// An accelerator in GTK's terms: its keyval (0 when it has none) and modifier mask.
struct GtkAccelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};
[[nodiscard]] GtkAccelerator gtk_accelerator(const Accelerator& accelerator);

// A GdkPixbuf of the pixels (a new reference), or nullptr for empty pixels.
[[nodiscard]] GdkPixbuf* pixbuf_of(const Pixels& pixels);

// Shows a non-modal about dialog over `parent`.
void show_about_dialog(GtkWindow* parent, const AboutInfo& about);

}  // namespace bw::platform
