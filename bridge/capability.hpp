#pragma once
// The compiled-in capability set: permission manifests, and the grants resolved
// from them that the router checks every call against.
//
// Threads: built once at start, then read from any thread. Lookups take a shared
// lock on the resolved grants; nothing changes them at run time.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/url.hpp"
#include "base/url_pattern.hpp"

namespace bw::bridge {

enum class OriginKind { Local, Remote };

struct GrantEntry {
  OriginKind origin = OriginKind::Local;
  std::string url_pattern;  // remote entries only: the pages served, as a URL pattern
  std::vector<std::string> windows;   // glob patterns
  std::vector<std::string> webviews;  // glob patterns
  std::optional<std::uint64_t> scope_id;
  bool operator==(const GrantEntry&) const = default;
};

// Scope values: JSON values whose meaning belongs to the commands that read them
// (the shell reads the programs it may start from them).
struct ScopeLists {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

// A named permission of one manifest: the commands (the part of a whole name
// after its "|") that it allows or denies. A permission with scope values and no
// commands holds scope values for its whole service.
struct Permission {
  std::string identifier;  // "allow-get", "deny-get"
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<ScopeLists> scope;
};

// A named, ordered list of permission references. A reference without ":" names
// something of the same manifest; "a:b:c" names "c" of the manifest "a:b".
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

// The permissions of one command family or service.
struct Manifest {
  std::string key;  // "core:window", "store"
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
};

// The service name of the commands a manifest covers: its key without "core:".
[[nodiscard]] std::string_view service_name_of(std::string_view manifest_key);

// One permission reached through a reference, with the manifest that holds it.
struct ResolvedPermission {
  const Manifest* manifest = nullptr;
  const Permission* permission = nullptr;
};

// Read-only after construction; safe to read from any thread.
class Manifests {
 public:
  explicit Manifests(std::vector<Manifest> manifests);

  [[nodiscard]] const Manifest* find(std::string_view key) const;
  [[nodiscard]] const std::vector<Manifest>& all() const { return manifests_; }

  // Lookup by identifier: "default" names the default set.
  [[nodiscard]] const Permission* permission(std::string_view key, std::string_view id) const;
  [[nodiscard]] const PermissionSet* permission_set(std::string_view key, std::string_view id) const;

  // Expands `reference` into permissions, sets recursively, in stored order.
  // `from` is the manifest a reference without ":" belongs to.
  [[nodiscard]] Result<std::vector<ResolvedPermission>> resolve(std::string_view reference,
                                                                std::string_view from = {}) const;

 private:
  Result<void> expand(std::string_view reference, std::string_view from,
                      std::vector<std::string>& trail, std::vector<ResolvedPermission>& out) const;
  std::vector<Manifest> manifests_;
};

// A permission reference that a capability grants with scope values of its own.
struct ScopedPermission {
  std::string reference;
  ScopeLists scope;
};

// A capability as declared: who it serves and which permissions it grants.
struct CapabilityGrant {
  std::string identifier;
  std::vector<std::string> windows;   // glob patterns
  std::vector<std::string> webviews;  // glob patterns
  bool local = true;
  // URL patterns (constructor strings, "https://app.example.com/*") of the
  // remote pages served.
  std::vector<std::string> remote_urls;
  std::vector<std::string> permissions;  // references, each with its manifest key
  std::vector<ScopedPermission> scoped_permissions;
};

// The grant lists for one whole command name; either may be absent.
struct CommandGrants {
  std::optional<std::vector<GrantEntry>> allowed;
  std::optional<std::vector<GrantEntry>> denied;
};

// The manifest key that marks an application manifest.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

class CapabilitySet {
 public:
  // Resolves every grant's references through `manifests` and compiles its URL
  // patterns; a reference that names nothing or a pattern that does not compile
  // fails the whole set.
  [[nodiscard]] static Result<std::unique_ptr<CapabilitySet>> build(
      Manifests manifests, std::span<const CapabilityGrant> grants);

  // The entries that let a caller use `command`: none when a denied entry applies
  // to the origin; otherwise the allowed entries that apply to the origin and
  // whose web view patterns match `webview_label` or whose window patterns match
  // `window_label`. A local entry applies to a local origin, a remote entry to a
  // remote origin that its pattern accepts: the page's origin, read as the
  // address of its "/" (the path of `page` never counts). A pattern whose
  // expression gives up on a URL counts as accepting it for a denial and as
  // refusing it for a grant.
  [[nodiscard]] std::vector<GrantEntry> resolve(std::string_view command,
                                                std::string_view window_label,
                                                std::string_view webview_label,
                                                OriginKind origin, const Url& page) const;

  [[nodiscard]] CommandGrants lookup(std::string_view command) const;
  // The scope values a grant entry's scope id names, or nullptr.
  [[nodiscard]] const ScopeLists* command_scope(std::uint64_t scope_id) const;
  // The scope values that apply to every command of `service`, or nullptr.
  [[nodiscard]] const ScopeLists* global_scope(std::string_view service) const;
  [[nodiscard]] std::vector<std::string> allowed_commands() const;
  [[nodiscard]] bool has_app_manifest() const;
  [[nodiscard]] const Manifests& manifests() const { return manifests_; }

 private:
  using EntryMap = std::map<std::string, std::vector<GrantEntry>, std::less<>>;
  using CommandScopes = std::map<std::uint64_t, ScopeLists>;
  using GlobalScopes = std::map<std::string, ScopeLists, std::less<>>;
  using Patterns = std::map<std::string, UrlPattern, std::less<>>;
  CapabilitySet(Manifests manifests, EntryMap allowed, EntryMap denied, CommandScopes command_scopes,
                GlobalScopes global_scopes, Patterns patterns);

  enum class ListKind { Allowed, Denied };
  [[nodiscard]] bool applies_to(const GrantEntry& entry, OriginKind origin, const Url* page_origin,
                                ListKind list) const;

  Manifests manifests_;
  // Fixed at construction; read without the lock.
  CommandScopes command_scopes_;
  GlobalScopes global_scopes_;
  Patterns patterns_;  // the remote entries' patterns, by their text
  mutable std::shared_mutex mutex_;  // guards allowed_ and denied_
  EntryMap allowed_;
  EntryMap denied_;
};

}  // namespace bw::bridge
