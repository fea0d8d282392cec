#include "base/i18n.hpp"

namespace bw {

std::string isolated(std::string_view text) {
  // U+2068 FIRST STRONG ISOLATE ... U+2069 POP DIRECTIONAL ISOLATE.
  return "\u2068" + std::string(text) + "\u2069";
}

bool right_to_left() {
  // Translators: write "default:RTL" for a language written right to left and
  // "default:LTR" for one written left to right. Nothing else.
  return std::string_view(tr("default:LTR")) == "default:RTL";
}

}  // namespace bw
