#include "platform/gtk/web_context_gtk.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <string_view>

#include "platform/gtk/download_gtk.hpp"
#include "platform/gtk/scheme_gtk.hpp"
#include "platform/gtk/web_platform_gtk.hpp"
#include "platform/languages.hpp"
#include "platform/spelling.hpp"

namespace bw::platform {
namespace {

std::filesystem::path exe_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : exe.parent_path();
}

// The web-process extension: installed in lib/brindlewax/web-extensions beside
// bin/, or in the build tree next to the executable.
std::filesystem::path web_extension_dir() {
  std::error_code ec;
  auto installed = exe_dir() / ".." / "lib" / "brindlewax" / "web-extensions";
  if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal();
  return exe_dir() / BW_WEBEXT_SUBDIR;
}

// The names of the dictionaries that the spelling checker can load ("de_DE",
// "en"), from every one of its providers (hunspell, aspell, hspell, ...):
// asked of the checker's own library, which the web view library has loaded
// already. Its headers are not needed for these three calls.
std::vector<std::string> installed_dictionaries() {
  std::vector<std::string> names;
  void* lib = dlopen("libenchant-2.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) return names;
  using Describe = void (*)(const char* tag, const char* provider, const char* description, const char* file,
                            void* data);
  auto init = reinterpret_cast<void* (*)()>(dlsym(lib, "enchant_broker_init"));
  auto list = reinterpret_cast<void (*)(void*, Describe, void*)>(dlsym(lib, "enchant_broker_list_dicts"));
  auto free_broker = reinterpret_cast<void (*)(void*)>(dlsym(lib, "enchant_broker_free"));
  if (init && list && free_broker) {
    if (void* broker = init()) {
      list(
          broker,
          [](const char* tag, const char*, const char*, const char*, void* data) {
            if (tag) static_cast<std::vector<std::string>*>(data)->emplace_back(tag);
          },
          &names);
      free_broker(broker);
    }
  }
  dlclose(lib);
  return names;
}

// Spelling in editable fields, in the user's languages that a dictionary is
// installed for, several at once.
void check_spelling(WebKitWebContext* context) {
  std::vector<std::string> languages = spelling_dictionaries(user_languages(), installed_dictionaries());
  std::vector<const gchar*> list;
  for (const std::string& l : languages) list.push_back(l.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

// Pages get the user's languages in order (Accept-Language; navigator.language
// is the first), not only the locale's, and not only when the locale is
// installed; with none, the engine's default (English).
void prefer_user_languages(WebKitWebContext* context) {
  std::vector<std::string> tags;
  for (const std::string& l : user_languages()) tags.push_back(language_tag(l));
  if (tags.empty()) return;
  std::vector<const gchar*> list;
  for (const std::string& t : tags) list.push_back(t.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace

WebKitWebContext* make_web_context(const WebviewOptions& o) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", o.data_dir.c_str(), "base-cache-directory", o.cache_dir.c_str(),
      nullptr);
  WebKitWebContext* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  // The web processes run confined (bubblewrap's namespaces, a seccomp filter
  // and a filtered session bus), as every browser tab does: a page that
  // breaks the engine still cannot reach the user's files. This must be set
  // before the context starts its first process, which `prefetch_dns` does.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  std::string cookies = (std::filesystem::path(o.data_dir) / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // Asking for the lookup also starts the network process at once, instead of
  // when the first page first needs the network.
  for (const std::string& host : o.prefetch_hosts) webkit_web_context_prefetch_dns(context, host.c_str());
  prefer_user_languages(context);
  watch_downloads(context, {o.notice_app_name, o.notice_app_id});
  std::string ext_dir = web_extension_dir().string();
  webkit_web_context_set_web_extensions_directory(context, ext_dir.c_str());
  register_schemes(context, o.schemes);
  return context;
}

WebKitUserContentManager* make_content_manager(const std::vector<UserScript>& scripts) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const UserScript& s : scripts) {
    WebKitUserScript* script = webkit_user_script_new(
        s.source.c_str(),
        s.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  return content;
}

WebKitSettings* make_settings(const WebviewOptions& o) {
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "media-playback-requires-user-gesture", FALSE,
      "javascript-can-open-windows-automatically", FALSE, "enable-javascript", TRUE, nullptr);
  enable_web_platform(settings, o.mock_capture_devices);
  return settings;
}

// A web driver's session names the application it drives and asks for a web
// view once it starts: it gets this one.
void allow_automation(WebKitWebContext* context, WebKitWebView* view, const std::string& name,
                      std::array<unsigned, 3> version) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  struct Identity {
    WebKitWebView* view;
    std::string name;
    std::array<unsigned, 3> version;
  };
  g_signal_connect_data(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, Identity* id) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, id->name.c_str());
        webkit_application_info_set_version(info, id->version[0], id->version[1], id->version[2]);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, WebKitWebView* v) { return v; }),
                         id->view);
      }),
      new Identity{view, name, version},
      +[](gpointer p, GClosure*) { delete static_cast<Identity*>(p); }, GConnectFlags(0));
}

// Loading the dictionaries takes this thread about 50 ms, a twentieth of the
// whole start-up (`spelling_starts_after` says when it no longer holds up
// the application's first page).
void check_spelling_after_first_load(WebKitWebView* view, const std::vector<SchemeRegistration>& own) {
  struct Wait {
    gulong handler = 0;
    int own_pages = 0;
    std::vector<std::string> own_schemes;
  };
  auto* wait = new Wait;
  for (const SchemeRegistration& s : own) wait->own_schemes.push_back(s.scheme);
  wait->handler = g_signal_connect_data(
      view, "load-changed",
      G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, Wait* w) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        const char* uri = webkit_web_view_get_uri(v);
        if (!spelling_starts_after(uri ? uri : "", w->own_schemes, w->own_pages)) {
          ++w->own_pages;
          return;
        }
        g_signal_handler_disconnect(v, w->handler);  // frees `w`
        check_spelling(webkit_web_view_get_context(v));
      }),
      wait, [](gpointer w, GClosure*) { delete static_cast<Wait*>(w); }, GConnectFlags(0));
}

}  // namespace bw::platform
