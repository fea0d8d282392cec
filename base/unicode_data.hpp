#pragma once
// The data that ICU's converters and its UTS #46 mapping read. The Linux build
// uses the system's ICU, whose data is built in; the Windows build carries ICU's
// data archive beside the program and maps it on first use.
#include "base/result.hpp"

namespace bw {

// Any thread. Makes the data available before ICU first reads it; the first
// call does the work and every later call answers the same. A failure (the
// archive missing or unreadable) is the system's text; ICU calls made without
// the data fail with U_FILE_ACCESS_ERROR or the like.
[[nodiscard]] Result<> load_unicode_data();

}  // namespace bw
