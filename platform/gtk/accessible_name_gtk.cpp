#include "platform/gtk/accessible_name_gtk.hpp"

#include <gtk/gtk.h>

namespace bw::platform {
namespace {

// Never destroyed: the accessibility bus may ask for the name until the end.
const std::string* g_name = nullptr;

const gchar* application_name(AtkObject*) { return g_name->c_str(); }

}  // namespace

void name_application(const std::string& name) {
  g_name = new std::string(name);
  g_set_application_name(g_name->c_str());
  // The accessibility bus names the application by its root object, which GTK
  // 3 names by the program name (g_get_prgname), that is the identifier that
  // the window's class and the desktop entry must keep. Only the root's name
  // changes: the root is the one object of its class.
  AtkObject* root = atk_get_root();
  if (root) ATK_OBJECT_GET_CLASS(root)->get_name = &application_name;
}

}  // namespace bw::platform
