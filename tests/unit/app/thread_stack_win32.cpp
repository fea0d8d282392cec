#include <windows.h>

#include "base/result.hpp"
#include "thread_stack.hpp"

namespace bw::app {

// The address range reserved for the stack, of which only a part is committed.
std::size_t current_thread_stack_size() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
}

// The system's own text for its own number, not a POSIX one.
std::string unreservable_stack_error() { return os_error_text(ERROR_NOT_ENOUGH_MEMORY); }

}  // namespace bw::app
