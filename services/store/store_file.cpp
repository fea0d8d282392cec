#include "services/store/store_file.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "base/random.hpp"
#include "base/utf8.hpp"
#include "bridge/args.hpp"

namespace bw::services::store {
namespace {

// Shortest round-trip digits, laid out as plain decimals within sixteen places of
// the point ("1000000000000000.0", "0.00001") and in scientific notation beyond
// ("1e16", "1e-6", "1.5e300"). A float with an integral value keeps a ".0" so that
// it reads back as a float.
void append_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";  // JSON has no NaN or infinity
    return;
  }
  char buf[40];
  // Scientific form gives the shortest digits and the exponent separately, whatever the size of
  // the number: 1500 becomes "1.5e+03", hence digits "15", exponent 3 and point 4.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;  // 40 bytes always suffice for a double
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  auto e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos))
    if (c != '.') digits += c;
  int exponent = 0;
  auto exp_text = text.substr(e_pos + 1);
  // from_chars does not accept a leading plus sign and would leave the exponent at 0.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // the decimal point's place after the first digit
  // All digits lie before the point: "15" with point 4 gains two zeros and becomes "1500.0". Zero
  // also lands here, as "0.0".
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: 12.5 has digits "125" and point 2.
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Small fractions: 0.00001 has exponent -5 and point -4, so four zeros precede its digit.
    // 0.000001 has point -5 and takes the scientific branch.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
}

template <typename Int>
void append_integer(std::string& out, Int v) {
  // A 64-bit integer needs at most 20 characters, sign included. to_chars adds no terminator, so
  // the text ends at `end`.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, end);
}

class JsonWriter {
 public:
  JsonWriter(std::string& out, JsonLayout layout) : out_(out), indented_(layout == JsonLayout::Indented) {}

  Result<void> value(const Json& v, int depth) {
    switch (v.type()) {
      case Json::value_t::null: out_ += "null"; return {};
      case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; return {};
      case Json::value_t::number_integer: append_integer(out_, v.get<std::int64_t>()); return {};
      case Json::value_t::number_unsigned: append_integer(out_, v.get<std::uint64_t>()); return {};
      case Json::value_t::number_float: append_float(out_, v.get<double>()); return {};
      case Json::value_t::string: return string(v.get_ref<const std::string&>());
      case Json::value_t::array: return container(v, depth, '[', ']');
      case Json::value_t::object: return container(v, depth, '{', '}');
      case Json::value_t::binary:
      case Json::value_t::discarded: break;
    }
    return fail("binary values cannot be written as JSON");
  }

  Result<void> string(std::string_view s) {
    auto bad = bw::write_json_string(out_, s);
    if (!bad) return {};
    // The library's message for the ill-formed sequence at `bad`.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    // The start of the bad sequence decides the message. For "a" followed by a lone 0xC3, i is 1
    // and two bytes are expected; 1 + 2 exceeds the size of 2, so the text is reported as
    // incomplete with last byte 0xC3.
    const std::size_t i = *bad;
    const base::Utf8Sequence seq = base::decode_utf8(s.substr(i));
    if (seq.expected == 0) return invalid_byte(i, p[i]);
    if (i + seq.expected > s.size()) {
      return fail(fmt::format("incomplete UTF-8 string; last byte: 0x{:02X}", p[s.size() - 1]));
    }
    return invalid_byte(i + seq.length, p[i + seq.length]);
  }

 private:
  Result<void> container(const Json& v, int depth, char open, char close) {
    // Checked before the bracket is written, and it bounds the recursion. The outermost container
    // has depth 0, so exactly kMaxJsonDepth nested containers pass; scalars are not counted.
    if (depth >= kMaxJsonDepth) return fail(fmt::format("nesting deeper than {} levels", kMaxJsonDepth));
    out_ += open;
    if (v.empty()) {
      out_ += close;
      return {};
    }
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out_ += ',';
      first = false;
      line_break(depth + 1);
      // Only objects have keys; asking an array iterator for one would throw.
      if (v.is_object()) {
        if (auto k = string(it.key()); !k) return k;
        out_ += indented_ ? ": " : ":";
      }
      if (auto r = value(*it, depth + 1); !r) return r;
    }
    line_break(depth);
    out_ += close;
    return {};
  }

  void line_break(int depth) {
    if (!indented_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  static std::unexpected<Error> invalid_byte(std::size_t index, unsigned char byte) {
    return fail(fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", index, byte));
  }

  std::string& out_;
  const bool indented_;
};

}  // namespace

// Adds to `out` without clearing it. After a failure `out` still holds the part already written,
// so callers must discard it, as Store::queue_change does by not queueing its payload.
Result<void> append_json(std::string& out, const Json& value, JsonLayout layout) {
  return JsonWriter(out, layout).value(value, 0);
}

Result<void> append_json_string(std::string& out, std::string_view text) {
  return JsonWriter(out, JsonLayout::Compact).string(text);
}

Result<std::string> write_json(const Json& value, JsonLayout layout) {
  std::string out;
  BW_TRY(append_json(out, value, layout));
  return out;
}

Result<std::string> serialize_store(const Json& cache) {
  auto text = write_json(cache, JsonLayout::Indented);
  if (!text) return fail("Failed to serialize store. " + text.error().message);
  return text;
}

// The top level must be an object because Store accesses its cache as one. Empty text is a parse
// error, not an empty store. Store::reload returns on either error before it touches the cache.
Result<Json> deserialize_store(std::string_view text) {
  try {
    Json value = Json::parse(text.begin(), text.end());
    if (!value.is_object()) {
      return fail("Failed to deserialize store. " + bridge::json_type_message(value, "a map"));
    }
    return value;
  } catch (const std::exception& e) {
    return fail("Failed to deserialize store. " + json_message(e));
  }
}

std::string temporary_name(const std::string& name) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix = ".tmp-";
  // One 32-bit draw supplies all six characters as base-62 digits, lowest first: 63 gives
  // "bbaaaa". Since 62^6 exceeds 2^32, different draws give different suffixes.
  std::uint32_t bits = bw::random_u32();
  for (int i = 0; i < 6; ++i) {
    suffix += kAlphabet[bits % 62];
    bits /= 62;
  }
  // Cutting the name at 200 bytes keeps the result within 212: one dot, the name and an 11-byte
  // suffix.
  return "." + name.substr(0, 200) + suffix;
}

}  // namespace bw::services::store
