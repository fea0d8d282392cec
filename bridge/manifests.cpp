/*
 * Turns a compiled-in table of command names into permission manifests, pairs them with the grants
 * that pages receive, and builds the capability set from both. The table is the one place where
 * command names are listed; builtin_manifests expands each name into an allow and a deny
 * permission through permission_identifier. Grants refer to those permissions by text, as manifest
 * key, colon and identifier or "default", so a renamed key or command must be changed in the grant
 * lists too. builtin_capability_set runs the whole path, while installed_app_grant stands apart
 * and has to be added by its caller.
 */
#include "bridge/manifests.hpp"

#include <algorithm>

#include "bridge/remote_grants.hpp"

namespace bw::bridge {
namespace {

using Names = std::vector<std::string_view>;

// A manifest as written down: the commands it covers (each gets an allow and a
// deny permission) and its default set, either as commands whose allow
// permissions it lists or as explicit references.
struct ManifestSource {
  // The views in this record own nothing. That holds because the table fills them from string
  // literals, which live as long as the program; text built at run time must not be put here.
  std::string_view key;
  Names commands;
  // None leaves the manifest without a default set, AllowOf turns each member into its "allow-"
  // identifier, and References keeps each member exactly as written.
  enum class Default { None, AllowOf, References } default_kind;
  // Bare command names for AllowOf, full references such as "core:path:default" for References,
  // and not read for None.
  Names default_members;
};

// The table is built once, on the first call, and the language makes that first initialization
// safe between threads. Callers get a reference to the same constant vector each time.
const std::vector<ManifestSource>& sources() {
  using D = ManifestSource::Default;
  // A command needs an entry in the first list to get its permissions; naming it only among the
  // default members yields an "allow-" identifier that this manifest does not define, and nothing
  // here checks for that. "core:session" is not among the references of "core", so "core:default"
  // does not bring it in and grants have to name "core:session:default" themselves.
  static const std::vector<ManifestSource> kSources = {
      {"core", {}, D::References,
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon",
        "fetch_data_store_identifiers", "identifier", "name", "register_listener",
        "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "bridge_version", "version"},
       D::AllowOf,
       {"version", "name", "bridge_version", "identifier", "bundle_type", "register_listener",
        "remove_listener"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, D::AllowOf,
       {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, D::AllowOf,
       {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"core:menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"},
       D::AllowOf,
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
        "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
        "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       D::AllowOf,
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"core:resources", {"close"}, D::AllowOf, {"close"}},
      {"core:session",
       {"inhibit_idle", "release_idle_inhibit", "request_idle_permission", "unwatch_idle", "watch_idle"},
       D::AllowOf,
       {"inhibit_idle", "release_idle_inhibit", "request_idle_permission", "watch_idle", "unwatch_idle"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"},
       D::AllowOf,
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
        "webview_position", "webview_show", "webview_size"},
       D::AllowOf,
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window",
       {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
        "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
        "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
        "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
        "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "request_user_attention", "scale_factor", "set_always_on_bottom", "set_always_on_top",
        "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
        "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
        "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
        "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
        "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
        "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
        "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
        "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize",
        "unminimize"},
       D::AllowOf,
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
        "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
        "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
        "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
        "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "internal_toggle_maximize"}},
      {"geolocation",
       {"check_permissions", "clear_permissions", "clear_watch", "get_current_position",
        "request_permissions", "watch_position"},
       D::None,
       {}},
      {"log", {"log"}, D::AllowOf, {"log"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"},
       D::AllowOf,
       {"is_permission_granted", "request_permission", "notify", "register_action_types",
        "register_listener", "cancel", "get_pending", "remove_active", "get_active",
        "check_permissions", "show", "batch", "list_channels", "delete_channel", "create_channel",
        "permission_state"}},
      {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, D::AllowOf, {"open"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
        "reload", "reset", "save", "set", "values"},
       D::AllowOf,
       {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values",
        "entries", "length", "reload", "save"}},
  };
  return kSources;
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id.append(command);
  // Only the part after the prefix is rewritten: "allow-" with "set_badge_count" gives
  // "allow-set-badge-count". The start is computed from the prefix length after the append, since
  // an iterator taken earlier could be invalidated when the string grows.
  std::replace(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), '_', '-');
  return id;
}

// Builds fresh manifests on each call, in table order. "core" lists no commands, so its manifest
// has no permissions of its own and consists of a default set that points at other manifests.
std::vector<Manifest> builtin_manifests() {
  std::vector<Manifest> out;
  for (const ManifestSource& src : sources()) {
    Manifest m;
    m.key = std::string(src.key);
    for (std::string_view command : src.commands) {
      std::string allow = permission_identifier("allow-", command);
      std::string deny = permission_identifier("deny-", command);
      // The first list holds what the permission allows and the second what it denies, both with
      // the command's original underscores; only the identifier uses hyphens. Two commands that
      // differ only in "_" and "-" would share an identifier, and the later one would replace the
      // earlier.
      m.permissions[allow] = Permission{allow, {std::string(command)}, {}};
      m.permissions[deny] = Permission{deny, {}, {std::string(command)}};
    }
    // Without this step default_set stays as the manifest was created. That is the case for
    // "geolocation", whose permissions must therefore be granted one by one.
    if (src.default_kind != ManifestSource::Default::None) {
      PermissionSet set{"default", "", {}};
      for (std::string_view member : src.default_members) {
        // For "shell" the member "open" becomes "allow-open". For "core" the member
        // "core:path:default" must stay untouched, because it already is a complete reference.
        set.permissions.push_back(src.default_kind == ManifestSource::Default::AllowOf
                                      ? permission_identifier("allow-", member)
                                      : std::string(member));
      }
      m.default_set = std::move(set);
    }
    out.push_back(std::move(m));
  }
  return out;
}

// One grant for the local pages of the window "main", with no remote addresses. A default set can
// be much narrower than its manifest: "shell:default" covers only open, so execute, spawn, kill
// and stdin_write have permissions but are not granted here.
std::vector<CapabilityGrant> builtin_grants() {
  // `notification:default` already grants request_permission; the explicit grant
  // beside it gives that command a second entry, which commands reading their
  // entries see.
  return {CapabilityGrant{
      "default",
      {"main"},
      {},
      true,
      {},
      {"core:default", "store:default", "shell:default", "notification:default",
       "notification:allow-request-permission", "geolocation:allow-check-permissions",
       "geolocation:allow-get-current-position", "geolocation:allow-request-permissions",
       "geolocation:allow-watch-position", "core:session:default"},
  }};
}

Result<std::vector<CapabilityGrant>> configured_grants() {
  // A remote setting that cannot be parsed ends the function here with that failure, so the
  // built-in grants are not returned alone.
  auto remote = BW_TRY(parse_remote_grants(remote_grants_setting()));
  auto grants = builtin_grants();
  // Built-in grants come first and remote ones follow in their parsed order. The elements are
  // moved out, so `remote` must not be read afterwards.
  grants.insert(grants.end(), std::make_move_iterator(remote.begin()), std::make_move_iterator(remote.end()));
  return grants;
}

CapabilityGrant installed_app_grant(std::string_view origin) {
  return CapabilityGrant{
      "installed-app",
      {"main"},
      {},
      false,
      {std::string(origin) + "/*"},
      {"core:window:allow-set-badge-count", "core:window:allow-set-badge-label", "core:session:default"},
  };
}

// A failure to read the configured grants is returned before anything is built, and a failure of
// the build itself is passed on unchanged.
Result<std::unique_ptr<CapabilitySet>> builtin_capability_set() {
  auto grants = BW_TRY(configured_grants());
  return CapabilitySet::build(Manifests(builtin_manifests()), grants);
}

}  // namespace bw::bridge
