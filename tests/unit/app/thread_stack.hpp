#pragma once
#include <cstddef>

namespace bw::app {

// The stack the calling thread was given, in bytes.
std::size_t current_thread_stack_size();

}  // namespace bw::app
