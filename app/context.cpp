/*
 * Assembles the application context from compiled-in parts, and can run such a builder on a thread
 * with its own stack size. The builder fills one record step by step and returns an error at the
 * first part that is missing or wrong, so its caller gets a complete context or none. The thread
 * receives the builder and hands back the result through one job record.
 */
#include "app/context.hpp"

#include <pthread.h>

#include <optional>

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
  // The test grants must join the list before the set is built from it.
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

namespace {
// Lives on the caller's stack, as the caller joins the thread before leaving. `result` stays empty
// until the builder has returned.
struct ThreadJob {
  const std::function<Result<Context>()>* build;
  std::optional<Result<Context>> result;
};

void* run_job(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  pthread_setname_np(pthread_self(), "config");
  job->result.emplace((*job->build)());
  return nullptr;
}
}  // namespace

Result<Context> build_on_config_thread(const std::function<Result<Context>()>& build) {
  ThreadJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number instead of setting errno, so `err` is what gets turned
  // into text.
  if (err != 0) return fail("unable to create thread with 8MiB stack: " + os_error_text(err));
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace bw::app
