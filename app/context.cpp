#include "app/context.hpp"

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
#ifdef BW_TEST_COMMANDS
  auto manifests = bridge::builtin_manifests();
  manifests.push_back(services::test::test_manifest());
  auto grants = bridge::configured_grants();
  if (!grants) return fail("the capability set could not be resolved: " + grants.error().message);
  grants->push_back(services::test::test_grant());
  grants->push_back(services::test::test_shell_grant());
  auto capabilities = bridge::CapabilitySet::build(bridge::Manifests(std::move(manifests)), *grants);
#else
  auto capabilities = bridge::builtin_capability_set();
#endif
  if (!capabilities) return fail("the capability set could not be resolved: " + capabilities.error().message);
  ctx.capabilities = std::move(*capabilities);
  return ctx;
}

}  // namespace bw::app
