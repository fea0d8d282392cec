/*
 * Copies text byte by byte, replacing markup characters with entities; both public functions share
 * one loop and differ only in whether quotes are replaced.
 */
#include "base/markup.hpp"

namespace bw {
namespace {

enum class Quotes { Keep, Escape };

// One pass without rescanning: the & of an inserted entity stays, while an entity already in the
// text has its & escaped again.
std::string escaped(std::string_view text, Quotes quotes) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += quotes == Quotes::Escape ? "&apos;" : "'"; break;
      case '"': out += quotes == Quotes::Escape ? "&quot;" : "\""; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string xml_escape(std::string_view text) { return escaped(text, Quotes::Escape); }
std::string xml_escape_content(std::string_view text) { return escaped(text, Quotes::Keep); }

}  // namespace bw
