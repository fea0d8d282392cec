/*
 * Asks pthreads for the attributes of the running thread, and supplies Linux's EAGAIN text for a
 * stack that cannot be reserved.
 */
#include <pthread.h>

#include "thread_stack.hpp"

namespace bw::app {

std::size_t current_thread_stack_size() {
  std::size_t stack = 0;
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  return stack;
}

std::string unreservable_stack_error() { return "Resource temporarily unavailable (os error 11)"; }

}  // namespace bw::app
