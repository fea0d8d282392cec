#include "services/shell/encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/unicode_data.hpp"
#include "base/utf8.hpp"

namespace bw::services::shell {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// ICU's converter for an encoding where its own name differs or its table
// follows another standard.
std::string_view icu_name(std::string_view name) {
  if (name == "GBK") return "gb18030";  // the WHATWG GBK decoder is the gb18030 decoder
  // The WHATWG EUC-KR table includes the windows-949 extension, so the wider converter is the one
  // that matches it.
  if (name == "EUC-KR") return "windows-949";
  if (name == "ISO-8859-8-I") return "ISO-8859-8";
  return name;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Every malformed sequence becomes one U+FFFD, whatever the converter's own
// substitution character is.
void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  static const UChar kFffd[] = {0xFFFD};
  *err = U_ZERO_ERROR;
  // ICU enters with the malformed input's error set in `err`. It is cleared first because this
  // call does nothing on a failure, and an error left there would end the conversion.
  ucnv_cbToUWriteUChars(args, kFffd, 1, 0, err);
}

std::string decode_with_icu(std::string_view name, std::span<const std::uint8_t> bytes) {
  // Without its data ICU opens no converter, which the check below reports.
  (void)load_unicode_data();
  UErrorCode err = U_ZERO_ERROR;
  const std::string icu(icu_name(name));
  UConverter* converter = ucnv_open(icu.c_str(), &err);
  if (U_FAILURE(err) || !converter) {
    // A label this system's converter data lacks: no text can be trusted.
    return bytes.empty() ? std::string() : std::string(kReplacement);
  }
  ucnv_setToUCallBack(converter, &substitute_replacement, nullptr, nullptr, nullptr, &err);
  // A first guess, doubled below when short; the extra 16 keeps the buffer from being empty when
  // there are no bytes.
  std::u16string wide(bytes.size() * 2 + 16, u'\0');
  const char* source = reinterpret_cast<const char*>(bytes.data());
  const char* source_end = source + bytes.size();
  UChar* target = reinterpret_cast<UChar*>(wide.data());
  for (;;) {
    err = U_ZERO_ERROR;
    UChar* target_end = reinterpret_cast<UChar*>(wide.data()) + wide.size();
    // `true` marks the end of the input, so a sequence cut off there reaches the callback instead
    // of staying in the converter.
    ucnv_toUnicode(converter, &target, target_end, &source, source_end, nullptr, true, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR) break;
    // ICU has advanced `source` and `target`, so the next round resumes there. Resizing may move
    // the buffer, hence the position is kept as an offset.
    const std::size_t used = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(wide.data()));
    wide.resize(wide.size() * 2);
    target = reinterpret_cast<UChar*>(wide.data()) + used;
  }
  ucnv_close(converter);
  const int32_t units = static_cast<int32_t>(target - reinterpret_cast<UChar*>(wide.data()));
  // One UTF-16 unit needs at most three bytes of UTF-8, and a surrogate pair four for its two
  // units; 10 units get 34 bytes.
  std::string out(static_cast<std::size_t>(units) * 3 + 4, '\0');
  int32_t length = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(wide.data()), units, 0xFFFD, nullptr, &err);
  out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(length) : 0);
  return out;
}

// Whether this system's converter data has the encoding's table.
bool can_decode(std::string_view name) {
  // decode_text handles these two itself, without a converter.
  if (name == "replacement" || name == "x-user-defined") return true;
  (void)load_unicode_data();
  UErrorCode err = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(std::string(icu_name(name)).c_str(), &err);
  if (converter) ucnv_close(converter);
  return U_SUCCESS(err) && converter != nullptr;
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_space(label.back())) label.remove_suffix(1);
  const std::string lower = ascii_lowercase(label);
  const auto& labels = encoding_labels();
  auto it = std::lower_bound(labels.begin(), labels.end(), lower,
                             [](const EncodingLabel& e, const std::string& l) { return e.label < l; });
  if (it == labels.end() || it->label != lower) return std::nullopt;
  return it->name;
}

Result<OutputEncoding> output_encoding(const std::optional<std::string>& label) {
  if (!label) return OutputEncoding{};
  if (*label == "raw") return OutputEncoding{OutputEncoding::Kind::Raw, {}};
  auto name = encoding_for_label(*label);
  // Trying the converter here refuses the option up front; otherwise decode_with_icu would turn
  // each non-empty input into a single U+FFFD.
  if (!name || !can_decode(*name)) return fail("unknown encoding " + *label);
  return OutputEncoding{OutputEncoding::Kind::Text, std::string(*name)};
}

Result<std::string> strict_utf8(std::span<const std::uint8_t> v) {
  const std::string_view text(reinterpret_cast<const char*>(v.data()), v.size());
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Sequence s = base::decode_utf8(text.substr(at));
    if (!s.valid) {
      // A well-formed start that the text cuts short is incomplete; anything
      // else is invalid from its first byte that does not fit.
      if (s.expected > s.length && at + s.length == text.size()) {
        return fail(fmt::format("incomplete utf-8 byte sequence from index {}", at));
      }
      return fail(fmt::format("invalid utf-8 sequence of {} bytes from index {}", s.length, at));
    }
    at += s.length;
  }
  return std::string(text);
}

std::string decode_text(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto starts_with = [&](std::initializer_list<std::uint8_t> bom) {
    return bytes.size() >= bom.size() && std::equal(bom.begin(), bom.end(), bytes.begin());
  };
  if (name == "UTF-8" && starts_with({0xEF, 0xBB, 0xBF})) bytes = bytes.subspan(3);
  else if (name == "UTF-16LE" && starts_with({0xFF, 0xFE})) bytes = bytes.subspan(2);
  else if (name == "UTF-16BE" && starts_with({0xFE, 0xFF})) bytes = bytes.subspan(2);

  if (name == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  if (name == "x-user-defined") {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) base::append_utf8(out, b < 0x80 ? char32_t(b) : char32_t(0xF780 + b - 0x80));
    return out;
  }
  return decode_with_icu(name, bytes);
}

}  // namespace bw::services::shell
