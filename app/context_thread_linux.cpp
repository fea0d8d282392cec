// The configuration thread on Linux: a POSIX thread with its stack size set.
#include <pthread.h>

#include <optional>

#include "app/context.hpp"

namespace bw::app {
namespace {

// Lives on the starting thread's stack, so the join must come before that frame ends. `result`
// stays empty until `build` has returned.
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

Result<Context> build_on_config_thread(const std::function<Result<Context>()>& build, std::size_t stack) {
  ThreadJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t thread;
  // pthread_create returns the error number instead of setting errno, so `err` itself gives the
  // text. On failure no thread exists to join.
  int err = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) return fail(std::string(kConfigThreadFailure) + os_error_text(err));
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace bw::app
