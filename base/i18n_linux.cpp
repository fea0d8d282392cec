#include "base/i18n.hpp"

#include <libintl.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>

namespace bw {
namespace {
constexpr const char* kDomain = "brindlewax";

// The catalogues' folder: the build folder's own while the program runs from
// it, else share/locale beside bin/ (/usr/share/locale for the package).
std::string locale_folder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return BW_INSTALLED_LOCALE_DIR;
  std::filesystem::path dir = exe.parent_path();
  if (std::filesystem::equivalent(dir, BW_BUILD_DIR, ec)) return BW_BUILD_DIR "/locale";
  return (dir / ".." / "share" / "locale").lexically_normal().string();
}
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

void start_translations() {
  std::setlocale(LC_ALL, "");
  ::bindtextdomain(kDomain, locale_folder().c_str());
  ::bind_textdomain_codeset(kDomain, "UTF-8");
}

std::string text_language() {
  // The catalogue's header (the translation of "") names its language:
  // "Language: pt_BR". No catalogue, no header.
  std::string_view header = ::dgettext(kDomain, "");
  constexpr std::string_view kField = "Language: ";
  std::size_t at = header.find(kField);
  if (header.empty() || at == std::string_view::npos) return "en";
  std::string_view value = header.substr(at + kField.size());
  value = value.substr(0, value.find_first_of("\n@."));
  std::string tag(value);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag.empty() ? "en" : tag;
}

}  // namespace bw
