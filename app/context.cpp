/*
 * Assembles the context in dependency order: the configuration first, then the package data, start
 * page and icon, and last the capability set, whose hosted grant needs the address in the
 * configuration. The first failed check returns its error and the half-built context is dropped.
 */
#include "app/context.hpp"

#include "base/url.hpp"
#include "bridge/manifests.hpp"
#ifdef BW_TEST_COMMANDS
#include "services/test/test_service.hpp"
#endif

namespace bw::app {

Result<Context> build_context() {
  Context ctx;
  ctx.config = make_config();
  ctx.package = make_package_info(ctx.config);
  ctx.assets = &embedded::start_page;
  if (!embedded::find(*ctx.assets, "/index.html")) return fail("the embedded start page is missing");
  ctx.icon = make_default_icon();
  if (ctx.icon.size() != kIconSize * kIconSize * 4) return fail("the default window icon is malformed");
  auto manifests = bridge::builtin_manifests();
  auto grants = bridge::configured_grants();
  if (!grants) return fail("the capability set could not be resolved: " + grants.error().message);
  // An address that does not parse, or has no host, adds no grant here and fails nothing.
  if (auto hosted = Url::parse(ctx.config.build.dev_url); hosted && !hosted->hostname().empty()) {
    grants->push_back(bridge::installed_app_grant(hosted->origin()));
  }
#ifdef BW_TEST_COMMANDS
  manifests.push_back(services::test::test_manifest());
  grants->push_back(services::test::test_grant());
  grants->push_back(services::test::test_shell_grant());
  grants->push_back(services::test::test_desktop_grant());
#endif
  // `manifests` is moved from here, so further manifests and grants must be added above.
  auto capabilities = bridge::CapabilitySet::build(bridge::Manifests(std::move(manifests)), *grants);
  if (!capabilities) return fail("the capability set could not be resolved: " + capabilities.error().message);
  ctx.capabilities = std::move(*capabilities);
  return ctx;
}

}  // namespace bw::app
