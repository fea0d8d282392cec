#include "base/json.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace bw {
namespace {

// A byte that stands for itself inside a JSON string, read or written: printable
// ASCII (and DEL) other than the quote and the backslash.
constexpr bool is_plain(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
}

// Reads JSON text as the library reads it, but a run of plain string bytes at a
// time where the library takes every byte through its general lexer, which
// keeps a copy of each for its error messages; that made reading a page's
// 64 KiB call several times slower than answering it. It declines (false) at
// anything it is not sure to read exactly as the library would: every error,
// a byte order mark, nesting deeper than the limit, integers beyond 64 bits,
// numbers out of a double's range. The caller then asks the library, so values
// and error texts stay the library's own.
class QuickReader {
 public:
  QuickReader(std::string_view text, std::size_t max_depth)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  bool read_document(Json& out) {
    skip_space();
    if (!read_value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool take(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // `depth`: the arrays and objects around the value.
  bool read_value(Json& out, std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return read_object(out, depth + 1);
      case '[':
        return read_array(out, depth + 1);
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return take("true");
      case 'f':
        out = false;
        return take("false");
      case 'n':
        out = nullptr;
        return take("null");
      default:
        return read_number(out);
    }
  }

  bool read_object(Json& out, std::size_t depth) {
    if (depth > max_depth_) return false;
    ++p_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      if (p_ == end_ || *p_ != '"') return false;
      std::string name;
      if (!read_string(name)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      Json value;
      if (!read_value(value, depth)) return false;
      // A repeated name keeps the last value, as the library's reader does.
      members.insert_or_assign(std::move(name), std::move(value));
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  bool read_array(Json& out, std::size_t depth) {
    if (depth > max_depth_) return false;
    ++p_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      items.emplace_back();
      if (!read_value(items.back(), depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  void skip_digits() {
    while (p_ != end_ && is_ascii_digit(static_cast<unsigned char>(*p_))) ++p_;
  }

  // Integers without fraction or exponent are unsigned when not negative and
  // signed when negative, as the library keeps them; everything else a double.
  bool read_number(Json& out) {
    const char* start = p_;
    bool negative = false, integral = true;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      skip_digits();
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || !is_ascii_digit(static_cast<unsigned char>(*p_))) return false;
      skip_digits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_ascii_digit(static_cast<unsigned char>(*p_))) return false;
      skip_digits();
    }
    if (integral && negative) {
      std::int64_t v = 0;
      auto [end, ec] = std::from_chars(start, p_, v);
      if (ec != std::errc() || end != p_) return false;
      out = v;
      return true;
    }
    if (integral) {
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(start, p_, v);
      if (ec != std::errc() || end != p_) return false;
      out = v;
      return true;
    }
    // A double is the library's own reading of the token (its conversion does
    // not depend on the locale), and declined where the library refuses it.
    try {
      out = Json::parse(start, p_);
    } catch (const std::exception&) {
      return false;
    }
    return out.is_number_float();
  }

  std::optional<char32_t> read_hex4() {
    if (end_ - p_ < 4) return std::nullopt;
    char32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit_value(static_cast<unsigned char>(*p_++));
      if (digit < 0) return std::nullopt;
      code = (code << 4) | static_cast<char32_t>(digit);
    }
    return code;
  }

  bool read_escape(std::string& out) {
    ++p_;
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    auto code = read_hex4();
    if (!code) return false;
    if (*code >= 0xD800 && *code <= 0xDBFF) {
      // A high surrogate must be followed by an escaped low one.
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      auto low = read_hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
    } else if (*code >= 0xDC00 && *code <= 0xDFFF) {
      return false;
    }
    base::append_utf8(out, *code);
    return true;
  }

  bool read_string(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && is_plain(*p_)) ++p_;
      out.append(run, p_);
      if (p_ == end_) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ == '\\') {
        if (!read_escape(out)) return false;
        continue;
      }
      if (static_cast<unsigned char>(*p_) < 0x20) return false;
      // One well-formed UTF-8 sequence.
      base::Utf8Sequence seq = base::decode_utf8(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
      if (!seq.valid) return false;
      out.append(p_, seq.length);
      p_ += seq.length;
    }
  }

  const char* p_;
  const char* end_;
  std::size_t max_depth_;
};

template <typename Integer>
void write_integer(Integer value, std::string& out) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// Compact JSON text as the library writes it, written in runs. False where the
// library would throw (ill-formed UTF-8, which it refuses with its error) or for
// kinds pages never send.
bool write_quickly(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return true;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
      write_integer(value.get<std::int64_t>(), out);
      return true;
    case Json::value_t::number_unsigned:
      write_integer(value.get<std::uint64_t>(), out);
      return true;
    case Json::value_t::number_float:
      // The library's shortest round-trip form of a double.
      out += value.dump();
      return true;
    case Json::value_t::string:
      return !write_json_string(out, value.get_ref<const std::string&>());
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (!write_quickly(item, out)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, item] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (write_json_string(out, name)) return false;
        out.push_back(':');
        if (!write_quickly(item, out)) return false;
      }
      out.push_back('}');
      return true;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return false;
  }
  return false;
}

}  // namespace

std::optional<Json> read_json_quickly(std::string_view text, std::size_t max_depth) {
  Json out;
  if (!QuickReader(text, max_depth).read_document(out)) return std::nullopt;
  return out;
}

std::optional<std::size_t> write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* begin = text.data();
  const char* p = begin;
  const char* end = p + text.size();
  while (p != end) {
    const char* run = p;
    while (p != end && is_plain(*p)) ++p;
    out.append(run, p);
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      base::Utf8Sequence seq = base::decode_utf8(std::string_view(p, static_cast<std::size_t>(end - p)));
      if (!seq.valid) return static_cast<std::size_t>(p - begin);
      out.append(p, seq.length);
      p += seq.length;
      continue;
    }
    ++p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.push_back('"');
  return std::nullopt;
}

std::string to_json_text(const Json& value) {
  std::string out;
  if (write_quickly(value, out)) return out;
  return value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

std::string json_message(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

std::string js_string_literal(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_type_message(const Json& found, std::string_view expected) {
  std::string what;
  switch (found.type()) {
    case Json::value_t::null: what = "null"; break;
    case Json::value_t::boolean: what = fmt::format("boolean `{}`", found.get<bool>()); break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: what = fmt::format("integer `{}`", found.dump()); break;
    case Json::value_t::number_float: what = fmt::format("floating point `{}`", found.dump()); break;
    case Json::value_t::string: what = fmt::format("string {}", found.dump()); break;
    case Json::value_t::array: what = "sequence"; break;
    case Json::value_t::object: what = "map"; break;
    default: what = "value"; break;
  }
  return fmt::format("invalid type: {}, expected {}", what, expected);
}

}  // namespace bw
