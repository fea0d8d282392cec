#include "base/workers.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <memory>
#include <mutex>
#include <thread>

namespace bw {
namespace {

std::once_flag g_once;
asio::thread_pool* g_pool = nullptr;

asio::thread_pool& pool() {
  std::call_once(g_once, [] {
    // Intentionally never destroyed: tasks may still be posted by threads that
    // outlive static destruction (readers, timers) until the process ends.
    g_pool = new asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  });
  return *g_pool;
}

}  // namespace

void post_to_workers(std::function<void()> task) { asio::post(pool(), std::move(task)); }

void join_workers() {
  if (g_pool) g_pool->join();
}

}  // namespace bw
