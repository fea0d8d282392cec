#include "base/i18n.hpp"

#include <libintl.h>

#include <cstring>
#include <string>

namespace bw {
namespace {
constexpr const char* kDomain = "brindlewax";
}  // namespace

const char* tr(const char* text) { return ::dgettext(kDomain, text); }

const char* trn(const char* one, const char* many, unsigned long count) {
  return ::dngettext(kDomain, one, many, count);
}

const char* trc(const char* context, const char* text) {
  // gettext keys a text with a context as "context\004text"; when the
  // catalogue has no entry it hands the key back, and the text is its tail.
  std::string key = std::string(context) + '\004' + text;
  const char* found = ::dgettext(kDomain, key.c_str());
  return found == key.c_str() || std::strcmp(found, key.c_str()) == 0 ? text : found;
}

}  // namespace bw
