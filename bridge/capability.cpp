/*
 * Turns declared capabilities into lists of grant entries keyed by whole command name, then
 * answers which entries let a given caller use a command. build() expands each permission
 * reference through the manifests, compiles the URL patterns and fills the maps, which a private
 * constructor takes over only once every grant has succeeded. resolve() reads those maps for each
 * call, denials before grants, and leaves the origin check to applies_to(). An entry carries only
 * a scope id, which command_scope() turns back into values, while global_scope() serves values
 * held for a whole service.
 */
#include "bridge/capability.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "base/glob.hpp"

namespace bw::bridge {
namespace {

// An empty pattern list matches nothing, so it never stands for "every label".
bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, label); });
}

}  // namespace

// "core:window" gives "window" and "store" stays as it is. The result is a view into the
// argument's text and must not outlive it.
std::string_view service_name_of(std::string_view manifest_key) {
  constexpr std::string_view kCore = "core:";
  if (manifest_key.starts_with(kCore)) manifest_key.remove_prefix(kCore.size());
  return manifest_key;
}

// ---- Manifests ------------------------------------------------------------------

Manifests::Manifests(std::vector<Manifest> manifests) : manifests_(std::move(manifests)) {}

// With duplicate keys the first manifest in stored order wins. The pointer leads into manifests_
// and lives as long as that vector's elements.
const Manifest* Manifests::find(std::string_view key) const {
  for (const Manifest& m : manifests_) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

const Permission* Manifests::permission(std::string_view key, std::string_view id) const {
  const Manifest* m = find(key);
  if (!m) return nullptr;
  auto it = m->permissions.find(id);
  return it == m->permissions.end() ? nullptr : &it->second;
}

const PermissionSet* Manifests::permission_set(std::string_view key, std::string_view id) const {
  const Manifest* m = find(key);
  if (!m) return nullptr;
  // Without a default set, "default" is looked up like any other set name.
  if (id == "default" && m->default_set) return &*m->default_set;
  auto it = m->sets.find(id);
  return it == m->sets.end() ? nullptr : &it->second;
}

Result<std::vector<ResolvedPermission>> Manifests::resolve(std::string_view reference,
                                                           std::string_view from) const {
  std::vector<ResolvedPermission> out;
  std::vector<std::string> trail;
  BW_TRY(expand(reference, from, trail, out));
  return out;
}

Result<void> Manifests::expand(std::string_view reference, std::string_view from,
                               std::vector<std::string>& trail,
                               std::vector<ResolvedPermission>& out) const {
  std::string_view key = from, id = reference;
  // The last colon splits, because manifest keys may hold colons themselves:
  // "core:window:allow-close" gives key "core:window" and id "allow-close". Without a colon and
  // with an empty `from`, the key stays empty and is refused below.
  if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
    key = reference.substr(0, colon);
    id = reference.substr(colon + 1);
  }
  if (key.empty()) return fail(fmt::format("permission {} names no manifest", reference));
  const Manifest* manifest = find(key);
  if (!manifest) return fail(fmt::format("unknown permission manifest {}", key));

  // A permission is tried first, so it hides a set of the same name in the same manifest.
  if (const Permission* p = permission(key, id)) {
    out.push_back({manifest, p});
    return {};
  }
  const PermissionSet* set = permission_set(key, id);
  if (!set) return fail(fmt::format("unknown permission {}:{}", key, id));

  std::string full = fmt::format("{}:{}", key, id);
  // The trail holds only the sets now being expanded, so a hit means a cycle and stops endless
  // recursion. A set reached twice through separate branches is accepted, and its permissions then
  // appear twice in `out`.
  if (std::find(trail.begin(), trail.end(), full) != trail.end()) {
    return fail(fmt::format("permission set {} includes itself", full));
  }
  trail.push_back(full);
  for (const std::string& member : set->permissions) {
    // Passing `key` makes a member without a colon resolve in this set's manifest, not in the one
    // the outer reference came from.
    if (auto r = expand(member, key, trail, out); !r) return r;
  }
  trail.pop_back();
  return {};
}

// ---- Capability set -------------------------------------------------------------

CapabilitySet::CapabilitySet(Manifests manifests, EntryMap allowed, EntryMap denied,
                             CommandScopes command_scopes, GlobalScopes global_scopes, Patterns patterns)
    : manifests_(std::move(manifests)),
      command_scopes_(std::move(command_scopes)),
      global_scopes_(std::move(global_scopes)),
      patterns_(std::move(patterns)),
      allowed_(std::move(allowed)),
      denied_(std::move(denied)) {}

Result<std::unique_ptr<CapabilitySet>> CapabilitySet::build(Manifests manifests,
                                                            std::span<const CapabilityGrant> grants) {
  EntryMap allowed, denied;
  CommandScopes command_scopes;
  GlobalScopes global_scopes;
  Patterns patterns;
  // Ids run on across all grants, so no two scopes share one.
  std::uint64_t next_scope_id = 1;
  for (const CapabilityGrant& grant : grants) {
    for (const std::string& url : grant.remote_urls) {
      // Grants that name the same URL text share one compiled pattern.
      if (patterns.contains(url)) continue;
      auto pattern = UrlPattern::create(url);
      if (!pattern) return fail(fmt::format("capability {}: {}: {}", grant.identifier, url, pattern.error().message));
      patterns.emplace(url, std::move(*pattern));
    }
    std::vector<GrantEntry> entries;
    // These entries are the template for every command of this grant: local pages plus two URLs
    // make three entries per command, and a grant with neither makes none.
    if (grant.local) entries.push_back({OriginKind::Local, {}, grant.windows, grant.webviews, {}});
    for (const std::string& url : grant.remote_urls) {
      entries.push_back({OriginKind::Remote, url, grant.windows, grant.webviews, {}});
    }
    // Grants `reference`; its entries carry a scope id when `scope` (the
    // capability's own) or the permission itself brings scope values.
    auto grant_reference = [&](const std::string& reference, const ScopeLists* scope) -> Result<void> {
      auto resolved = manifests.resolve(reference);
      if (!resolved) {
        return fail(fmt::format("capability {}: {}", grant.identifier, resolved.error().message));
      }
      std::optional<std::uint64_t> reference_scope;
      // One id covers everything the reference expands to, and it takes precedence over scope
      // values the permissions bring themselves.
      if (scope) {
        reference_scope = next_scope_id++;
        command_scopes[*reference_scope] = *scope;
      }
      for (const ResolvedPermission& rp : *resolved) {
        std::string_view service = service_name_of(rp.manifest->key);
        const Permission& permission = *rp.permission;
        std::optional<std::uint64_t> scope_id = reference_scope;
        if (!scope_id && permission.scope) {
          // With no commands there is no entry to carry an id, so the values are appended to the
          // service's global lists.
          if (permission.allow.empty() && permission.deny.empty()) {
            ScopeLists& global = global_scopes[std::string(service)];
            global.allow.insert(global.allow.end(), permission.scope->allow.begin(), permission.scope->allow.end());
            global.deny.insert(global.deny.end(), permission.scope->deny.begin(), permission.scope->deny.end());
          } else {
            scope_id = next_scope_id++;
            command_scopes[*scope_id] = *permission.scope;
          }
        }
        auto add = [&](EntryMap& map, const std::vector<std::string>& commands) {
          for (const std::string& command : commands) {
            // A permission of "core:window" that allows "close" is stored under
            // "plugin:window|close". The key is created even when the grant has no entries.
            auto& list = map[fmt::format("plugin:{}|{}", service, command)];
            // Each entry is copied because the scope id differs between permissions while the
            // template is reused.
            for (GrantEntry entry : entries) {
              entry.scope_id = scope_id;
              list.push_back(std::move(entry));
            }
          }
        };
        add(allowed, permission.allow);
        add(denied, permission.deny);
      }
      return {};
    };
    for (const std::string& reference : grant.permissions) {
      BW_TRY(grant_reference(reference, nullptr));
    }
    for (const ScopedPermission& scoped : grant.scoped_permissions) {
      BW_TRY(grant_reference(scoped.reference, &scoped.scope));
    }
  }
  // The manifests are moved only here, since the expansion above works with pointers into them.
  return std::unique_ptr<CapabilitySet>(new CapabilitySet(std::move(manifests), std::move(allowed),
                                                          std::move(denied), std::move(command_scopes),
                                                          std::move(global_scopes), std::move(patterns)));
}

bool CapabilitySet::applies_to(const GrantEntry& entry, OriginKind origin, const Url* page_origin,
                               ListKind list) const {
  if (entry.origin != origin) return false;
  if (origin == OriginKind::Local) return true;
  // A page whose origin is opaque is served by no pattern.
  if (!page_origin) return false;
  auto pattern = patterns_.find(entry.url_pattern);
  if (pattern == patterns_.end()) return false;
  auto accepted = pattern->second.matches(*page_origin);
  if (!accepted) return list == ListKind::Denied;
  return *accepted;
}

std::vector<GrantEntry> CapabilitySet::resolve(std::string_view command,
                                               std::string_view window_label,
                                               std::string_view webview_label, OriginKind origin,
                                               const Url& page) const {
  // Remote entries are matched against the page's origin, never its path: a
  // call carries its page's full address when it is posted as a message but
  // only the origin when it comes over the scheme, and the grant must not
  // depend on the transport.
  std::optional<Url> page_origin;
  if (origin == OriginKind::Remote && !patterns_.empty()) {
    if (auto parsed = Url::parse(page.origin() + "/")) page_origin = std::move(*parsed);
  }
  const Url* origin_url = page_origin ? &*page_origin : nullptr;
  std::shared_lock lock(mutex_);
  if (auto d = denied_.find(command); d != denied_.end()) {
    for (const GrantEntry& e : d->second) {
      // Labels are not looked at here: a denial declared for one window blocks the command for
      // every window with a matching origin.
      if (applies_to(e, origin, origin_url, ListKind::Denied)) return {};
    }
  }
  std::vector<GrantEntry> kept;
  auto a = allowed_.find(command);
  if (a == allowed_.end()) return kept;
  for (const GrantEntry& e : a->second) {
    if (!applies_to(e, origin, origin_url, ListKind::Allowed)) continue;
    // Either label is enough, so a capability that lists only windows serves all web views inside
    // them.
    if (any_matches(e.webviews, webview_label) || any_matches(e.windows, window_label)) {
      kept.push_back(e);
    }
  }
  return kept;
}

// Copies the lists under the lock, so the result stays valid on its own. An empty optional means
// the command is not listed, which differs from a listed command with no entries.
CommandGrants CapabilitySet::lookup(std::string_view command) const {
  std::shared_lock lock(mutex_);
  CommandGrants out;
  if (auto a = allowed_.find(command); a != allowed_.end()) out.allowed = a->second;
  if (auto d = denied_.find(command); d != denied_.end()) out.denied = d->second;
  return out;
}

// The pointer stays valid for the life of this set, as the map is fixed at construction.
const ScopeLists* CapabilitySet::command_scope(std::uint64_t scope_id) const {
  auto it = command_scopes_.find(scope_id);
  return it == command_scopes_.end() ? nullptr : &it->second;
}

// Expects the name without "core:", as build() stored it.
const ScopeLists* CapabilitySet::global_scope(std::string_view service) const {
  auto it = global_scopes_.find(service);
  return it == global_scopes_.end() ? nullptr : &it->second;
}

// Names come in sorted order and include commands that a denial may still block.
std::vector<std::string> CapabilitySet::allowed_commands() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> names;
  names.reserve(allowed_.size());
  for (const auto& [name, entries] : allowed_) names.push_back(name);
  return names;
}

bool CapabilitySet::has_app_manifest() const { return manifests_.find(kAppManifestKey) != nullptr; }

}  // namespace bw::bridge
