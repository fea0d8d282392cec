#pragma once
#include <cstddef>
#include <string>

namespace bw::app {

// The stack the calling thread was given, in bytes.
std::size_t current_thread_stack_size();

// The system's error for a thread whose stack cannot be reserved (a petabyte).
std::string unreservable_stack_error();

}  // namespace bw::app
