#include "base/i18n.hpp"

// The Windows program carries no catalogue yet: its texts stay English.
namespace bw {

const char* tr(const char* text) { return text; }

const char* trn(const char* one, const char* many, unsigned long count) {
  return count == 1 ? one : many;
}

const char* trc(const char*, const char* text) { return text; }

void start_translations() {}

std::string text_language() { return "en"; }

}  // namespace bw
