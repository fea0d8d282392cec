/*
 * Reports success at once, as there is nothing to load here.
 */
#include "base/unicode_data.hpp"

namespace bw {

Result<> load_unicode_data() { return {}; }

}  // namespace bw
