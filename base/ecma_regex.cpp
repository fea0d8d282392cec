/*
 * Turns an ECMAScript regular expression into PCRE2 syntax, compiles it, and reports matches under
 * the ECMAScript group numbers. The pattern is decoded to code points, its groups are counted, and
 * a recursive descent writes the PCRE2 text while noting where each capturing group opens. Only
 * then are group numbers and backreferences filled in, because helper groups added on the way
 * shift the numbering. Errors starting "invalid" mean the pattern breaks the grammar accepted
 * here; "unsupported" means it cannot be carried over to PCRE2.
 */
#include "base/ecma_regex.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace bw {
namespace {

// Lies above the last code point, 0x10FFFF, so no decoded character can be mistaken for the end of
// the pattern.
constexpr char32_t kEnd = 0xFFFFFFFF;

// What ECMAScript's "." leaves out: its line terminators.
constexpr std::string_view kDot = R"([^\x{a}\x{d}\x{2028}\x{2029}])";
// ECMAScript's white space and line terminators, as bracket items.
constexpr std::string_view kSpaceItems =
    R"(\x{9}-\x{d}\x{20}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000}\x{feff})";
constexpr std::string_view kDigitItems = "0-9";
// Digits and word characters are spelled out as ASCII ranges, so their meaning does not hang on
// whether PCRE2 applies Unicode rules to its own \d and \w.
constexpr std::string_view kWordItems = "A-Za-z0-9_";
// The inline "s" flag lets the dot take line breaks too, whatever options the pattern is compiled
// with.
constexpr std::string_view kAnyChar = "(?s:.)";

bool is_syntax_char(char32_t c) {
  // The range test must come before the cast: U+0124 cut down to one byte would be 0x24, the
  // dollar sign.
  return c < 0x80 && std::string_view("^$\\.*+?()[]{}|").find(static_cast<char>(c)) != std::string_view::npos;
}
bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Everything but ASCII letters and digits is written as a hex escape, "-" as \x{2d} for instance,
// so a literal can never act as syntax inside or outside brackets. It also keeps the raw bytes 1
// and 2 out of the output, where they delimit unresolved references.
std::string literal(char32_t c) {
  if (c < 0x80 && is_ascii_alnum(c)) return std::string(1, static_cast<char>(c));
  return fmt::format("\\x{{{:x}}}", static_cast<std::uint32_t>(c));
}


// General category values by their long and short names, with PCRE2's name.
struct Category {
  // The PCRE2 name differs from the short name only for Cased_Letter, which PCRE2 calls "L&".
  std::string_view long_name, short_name, pcre;
};
constexpr Category kCategories[] = {
    {"Other", "C", "C"}, {"Control", "Cc", "Cc"}, {"Format", "Cf", "Cf"},
    {"Unassigned", "Cn", "Cn"}, {"Private_Use", "Co", "Co"}, {"Surrogate", "Cs", "Cs"},
    {"Letter", "L", "L"}, {"Cased_Letter", "LC", "L&"}, {"Lowercase_Letter", "Ll", "Ll"},
    {"Modifier_Letter", "Lm", "Lm"}, {"Other_Letter", "Lo", "Lo"}, {"Titlecase_Letter", "Lt", "Lt"},
    {"Uppercase_Letter", "Lu", "Lu"}, {"Mark", "M", "M"}, {"Spacing_Mark", "Mc", "Mc"},
    {"Enclosing_Mark", "Me", "Me"}, {"Nonspacing_Mark", "Mn", "Mn"}, {"Number", "N", "N"},
    {"Decimal_Number", "Nd", "Nd"}, {"Letter_Number", "Nl", "Nl"}, {"Other_Number", "No", "No"},
    {"Punctuation", "P", "P"}, {"Connector_Punctuation", "Pc", "Pc"},
    {"Dash_Punctuation", "Pd", "Pd"}, {"Close_Punctuation", "Pe", "Pe"},
    {"Final_Punctuation", "Pf", "Pf"}, {"Initial_Punctuation", "Pi", "Pi"},
    {"Other_Punctuation", "Po", "Po"}, {"Open_Punctuation", "Ps", "Ps"}, {"Symbol", "S", "S"},
    {"Currency_Symbol", "Sc", "Sc"}, {"Modifier_Symbol", "Sk", "Sk"}, {"Math_Symbol", "Sm", "Sm"},
    {"Other_Symbol", "So", "So"}, {"Separator", "Z", "Z"}, {"Line_Separator", "Zl", "Zl"},
    {"Paragraph_Separator", "Zp", "Zp"}, {"Space_Separator", "Zs", "Zs"},
    // Aliases the Unicode property value list gives.
    {"Combining_Mark", "M", "M"}, {"digit", "Nd", "Nd"}, {"punct", "P", "P"}, {"cntrl", "Cc", "Cc"},
};

// Names are compared exactly, case included. Null means the name is not a general category, and
// the caller decides whether that is an error.
const Category* find_category(std::string_view name) {
  for (const Category& c : kCategories) {
    if (c.long_name == name || c.short_name == name) return &c;
  }
  return nullptr;
}

// One character class operand as PCRE2 text: bracket items when it can sit in
// a bracket expression, otherwise an expression that matches one character.
struct ClassItem {
  bool bracket = true;
  std::string text;
};

class Translator {
 public:
  explicit Translator(std::u32string pattern) : in_(std::move(pattern)) {}

  // Counting must come before the walk, which checks backreferences against the total, and
  // numbering must come after it, when no more helper groups can appear.
  Result<TranslatedRegex> run() {
    BW_TRY(count_groups());
    std::string out;
    BW_TRY(disjunction(out));
    // The walk stops early only at a ")" that no open group has claimed.
    if (peek() != kEnd) return invalid(peek() == ')' ? "unmatched ')'" : "unexpected character");
    return number_groups(out);
  }

 private:
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : kEnd;
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool eat(std::u32string_view s) {
    // Consumes the whole string or nothing, so callers can try one prefix after another from the
    // same position.
    if (std::u32string_view(in_).substr(pos_, s.size()) != s) return false;
    pos_ += s.size();
    return true;
  }

  static std::unexpected<Error> invalid(std::string_view why) {
    return fail(fmt::format("invalid regular expression: {}", why));
  }
  static std::unexpected<Error> untranslatable(std::string_view why) {
    return fail(fmt::format("unsupported regular expression: {}", why));
  }

  // A capturing group's "(" is marked by its place in the output; the groups are
  // numbered once the output is complete, since helper groups are put in front
  // of atoms after those atoms were written.
  struct Mark {
    // Offset of the "(" in the output text. Text inserted at or before it must move it along, or
    // the group gets the wrong number.
    std::size_t pos;
    int id;  // the ECMAScript group number, or minus a helper's number
  };

  void open_capture(std::string& out) {
    // Groups are written in the order their parentheses open, so this running count is the
    // ECMAScript number.
    marks_.push_back({out.size(), ++groups_emitted_});
    out += "(";
  }

  // A backreference whose number is filled in by number_groups().
  static std::string reference(int id) { return fmt::format("\\g{{\x01{}\x02}}", id); }

  // ECMAScript refuses an iteration that matches the empty text once the
  // minimum count is reached, so "(a*)?" leaves its group undefined on "";
  // PCRE2 would take the empty iteration and report "". Each iteration of an
  // atom with groups inside therefore records the rest of the text in a helper
  // group and must not end where it began.
  void refuse_empty_iterations(std::string& out, std::size_t atom_start) {
    // For "(a*)?" the result is (?:(?=((?s:.)*+))(a*)(?!\g{1}$))? once numbered. The lookahead
    // stores the remaining text, and the final check fails if that same text still remains, which
    // means the iteration consumed nothing.
    const int helper = -(++helpers_);
    const std::string head = "(?:(?=(" + std::string(kAnyChar) + "*+))";
    for (Mark& m : marks_) {
      // The opening part goes in front of the atom, so groups inside the atom move right by its
      // length; groups opened earlier stay where they are.
      if (m.pos >= atom_start) m.pos += head.size();
    }
    // Adding 3 skips "(?=" and lands on the helper's own parenthesis.
    marks_.push_back({atom_start + head.find("(?=(") + 3, helper});
    out.insert(atom_start, head);
    out += "(?!" + reference(helper) + "$))";
  }

  TranslatedRegex number_groups(const std::string& out) {
    // PCRE2 numbers groups by the position of their parenthesis, so the rank after sorting is the
    // PCRE2 number. In "(a*)?" the helper sits at offset 6 and the group at 17, so ECMAScript
    // group 1 becomes PCRE2 group 2.
    std::sort(marks_.begin(), marks_.end(), [](const Mark& a, const Mark& b) { return a.pos < b.pos; });
    TranslatedRegex result;
    // Entry 0 stays 0, since the whole match has that number on both sides.
    result.groups.assign(groups_ + 1, 0);
    std::map<int, std::size_t> number;
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      number[marks_[i].id] = i + 1;
      if (marks_[i].id > 0) result.groups[static_cast<std::size_t>(marks_[i].id)] = i + 1;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] != '\x01') {
        result.pattern.push_back(out[i]);
        continue;
      }
      const std::size_t end = out.find('\x02', i);
      result.pattern += std::to_string(number[std::stoi(out.substr(i + 1, end - i - 1))]);
      i = end;
    }
    return result;
  }

  // Capturing groups are numbered by their opening parenthesis, so
  // backreferences (which may point forward) need the count before the walk.
  Result<void> count_groups() {
    int class_depth = 0;
    for (std::size_t i = 0; i < in_.size(); ++i) {
      const char32_t c = in_[i];
      if (c == '\\') {
        // Skips the escaped character, so \( opens no group and \[ no class.
        ++i;
      } else if (c == '[') {
        // Classes can nest in this grammar, so a depth is needed to tell when a parenthesis is a
        // plain class character.
        ++class_depth;
      } else if (c == ']' && class_depth > 0) {
        --class_depth;
      } else if (c == '(' && class_depth == 0) {
        // After "(?" only a name makes a capturing group; "(?:", lookaheads and the lookbehinds
        // "(?<=" and "(?<!" are not counted.
        if (i + 1 < in_.size() && in_[i + 1] == '?') {
          if (i + 2 < in_.size() && in_[i + 2] == '<' && i + 3 < in_.size() && in_[i + 3] != '=' &&
              in_[i + 3] != '!') {
            std::size_t end = in_.find('>', i + 3);
            if (end == std::u32string::npos) return invalid("unterminated group name");
            std::u32string name = in_.substr(i + 3, end - i - 3);
            if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
              return invalid("duplicate group name");
            }
            // Growing the list gives unnamed groups before this one an empty name, which keeps a
            // name's index equal to its group number minus one.
            names_.resize(groups_ + 1);
            names_[groups_] = std::move(name);
            ++groups_;
          }
        } else {
          ++groups_;
        }
      }
    }
    names_.resize(groups_);
    return {};
  }

  // Stops in front of a ")" without consuming it; the enclosing group, or the top level, decides
  // whether it belongs there.
  Result<void> disjunction(std::string& out) {
    if (auto r = alternative(out); !r) return r;
    while (eat('|')) {
      out.push_back('|');
      if (auto r = alternative(out); !r) return r;
    }
    return {};
  }

  Result<void> alternative(std::string& out) {
    while (peek() != kEnd && peek() != '|' && peek() != ')') {
      if (auto r = term(out); !r) return r;
    }
    return {};
  }

  Result<void> term(std::string& out) {
    bool quantifiable = true;
    // Both values are taken before anything is written: a quantifier may have to wrap the atom
    // from this offset, and a grown mark list shows that the atom contains captures.
    const std::size_t atom_start = out.size();
    const std::size_t marks_before = marks_.size();
    const char32_t c = peek();
    if (c == '^' || c == '$') {
      ++pos_;
      out.push_back(static_cast<char>(c));
      quantifiable = false;
    } else if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      pos_ += 2;
      out += c == '\\' && in_[pos_ - 1] == 'b' ? "\\b" : "\\B";
      quantifiable = false;
    } else if (c == '(') {
      quantifiable = BW_TRY(group(out));
    } else if (c == '.') {
      ++pos_;
      out += kDot;
    } else if (c == '[') {
      ++pos_;
      auto item = BW_TRY(character_class());
      out += item.bracket ? "[" + item.text + "]" : item.text;
    } else if (c == '\\') {
      ++pos_;
      if (auto r = atom_escape(out); !r) return r;
    } else if (c == '*' || c == '+' || c == '?' || c == '{') {
      return invalid("nothing to repeat");
    } else if (c == ']' || c == '}') {
      // These characters must be escaped to stand for themselves; there is no lenient reading as
      // literals.
      return invalid("lone quantifier brackets");
    } else {
      ++pos_;
      out += literal(c);
    }
    return quantifier(out, quantifiable, atom_start, marks_.size() > marks_before);
  }

  // Returns whether the group may take a quantifier.
  Result<bool> group(std::string& out) {
    ++pos_;  // "("
    bool quantifiable = true;
    if (eat(U"?=")) {
      out += "(?=";
      quantifiable = false;
    } else if (eat(U"?!")) {
      out += "(?!";
      quantifiable = false;
    } else if (eat(U"?<=")) {
      // Both lookbehind forms must be tried before the named group below, or "(?<=" would be read
      // as the start of a name.
      out += "(?<=";
      quantifiable = false;
    } else if (eat(U"?<!")) {
      out += "(?<!";
      quantifiable = false;
    } else if (eat(U"?:")) {
      out += "(?:";
    } else if (eat(U"?<")) {
      // Named groups are numbered like the others; names are resolved here, so
      // PCRE2's narrower name syntax never matters.
      std::size_t end = in_.find('>', pos_);
      if (end == std::u32string::npos || end == pos_) return invalid("invalid capture group name");
      BW_TRY(check_group_name(std::u32string_view(in_).substr(pos_, end - pos_)));
      pos_ = end + 1;
      open_capture(out);
    } else if (peek() == '?') {
      return invalid("invalid group");
    } else {
      open_capture(out);
    }
    BW_TRY(disjunction(out));
    if (!eat(')')) return invalid("unterminated group");
    out += ")";
    return quantifiable;
  }

  static Result<void> check_group_name(std::u32string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char32_t c = name[i];
      // ASCII characters are held to identifier rules, with no digit in first place, while code
      // points from 0x80 up are accepted without a further check.
      const bool ok = c == '$' || c == '_' || is_ascii_alpha(c) || (i > 0 && is_ascii_digit(c)) || c >= 0x80;
      if (!ok) return invalid("invalid capture group name");
    }
    return {};
  }

  Result<void> quantifier(std::string& out, bool quantifiable, std::size_t atom_start, bool captures) {
    const char32_t c = peek();
    std::string q;
    if (c == '*' || c == '+' || c == '?') {
      ++pos_;
      q.push_back(static_cast<char>(c));
    } else if (c == '{') {
      ++pos_;
      auto min = number();
      if (!min) return invalid("incomplete quantifier");
      // "{2}" gives a maximum equal to the minimum, "{2,}" has none and counts as open, and
      // "{2,5}" has both.
      std::optional<std::uint64_t> max = min;
      bool open = false;
      if (eat(',')) {
        max = number();
        open = !max;
      }
      if (!eat('}')) return invalid("incomplete quantifier");
      if (!open && *max < *min) return invalid("numbers out of order in {} quantifier");
      // PCRE2 takes no repetition count above 65535, so a larger one is well formed but
      // unsupported.
      if (*min > 65535 || (!open && *max > 65535)) return untranslatable("a repetition count above 65535");
      q = open ? fmt::format("{{{},}}", *min) : fmt::format("{{{},{}}}", *min, *max);
    } else {
      return {};
    }
    // Tested after the quantifier has been read, so a malformed one after "^" is reported as
    // incomplete instead.
    if (!quantifiable) return invalid("nothing to repeat");
    if (eat('?')) q.push_back('?');
    // With a minimum of zero even the first iteration may be refused for being empty. Atoms
    // without groups need no wrapping, as no capture could show the difference.
    if (captures && (q[0] == '*' || q[0] == '?' || q.starts_with("{0,"))) refuse_empty_iterations(out, atom_start);
    out += q;
    return {};
  }

  std::optional<std::uint64_t> number() {
    if (!is_ascii_digit(peek())) return std::nullopt;
    std::uint64_t n = 0;
    while (is_ascii_digit(peek())) {
      // Capped at 2 to the power 30, so a long run of digits cannot overflow, yet the value stays
      // far above the repetition limit.
      n = std::min<std::uint64_t>(n * 10 + (peek() - '0'), 1u << 30);
      ++pos_;
    }
    return n;
  }

  // After "\" outside a class.
  Result<void> atom_escape(std::string& out) {
    const char32_t c = peek();
    if (c >= '1' && c <= '9') {
      auto n = number();
      // All digits belong to the number, so \12 means group 12 and is an error with fewer groups;
      // it never falls back to group 1 or an octal escape. A group that opens later in the pattern
      // is allowed.
      if (*n > groups_) return invalid("invalid escape");
      out += reference(static_cast<int>(*n));
      return {};
    }
    if (c == 'k') {
      ++pos_;
      if (!eat('<')) return invalid("invalid named reference");
      std::size_t end = in_.find('>', pos_);
      if (end == std::u32string::npos) return invalid("invalid named reference");
      std::u32string name = in_.substr(pos_, end - pos_);
      pos_ = end + 1;
      auto it = std::find(names_.begin(), names_.end(), name);
      // The empty name needs its own test because unnamed groups are stored with one and would be
      // found.
      if (name.empty() || it == names_.end()) return invalid("invalid named capture referenced");
      out += reference(static_cast<int>(it - names_.begin() + 1));
      return {};
    }
    // When the escape is not a class, nothing has been consumed, so the character escape below
    // starts at the same place.
    auto cls = BW_TRY(class_escape());
    if (cls) {
      out += cls->bracket ? "[" + cls->text + "]" : cls->text;
      return {};
    }
    auto ch = BW_TRY(character_escape(EscapeContext::Atom));
    out += literal(ch);
    return {};
  }

  // \d \D \s \S \w \W \p{..} \P{..}, or nullopt when the escape is none of them.
  Result<std::optional<ClassItem>> class_escape() {
    const char32_t c = peek();
    // These cannot be merged into a larger bracket expression, where "^" negates only at the very
    // start; hence they are complete expressions.
    auto negated = [](std::string_view items) { return ClassItem{false, "[^" + std::string(items) + "]"}; };
    switch (c) {
      case 'd': ++pos_; return ClassItem{true, std::string(kDigitItems)};
      case 'D': ++pos_; return negated(kDigitItems);
      case 's': ++pos_; return ClassItem{true, std::string(kSpaceItems)};
      case 'S': ++pos_; return negated(kSpaceItems);
      case 'w': ++pos_; return ClassItem{true, std::string(kWordItems)};
      case 'W': ++pos_; return negated(kWordItems);
      case 'p':
      case 'P': {
        ++pos_;
        if (!eat('{')) return invalid("invalid property name");
        std::size_t end = in_.find('}', pos_);
        if (end == std::u32string::npos) return invalid("invalid property name");
        std::string name;
        for (char32_t ch : std::u32string_view(in_).substr(pos_, end - pos_)) base::append_utf8(name, ch);
        pos_ = end + 1;
        auto item = BW_TRY(property(name, c == 'P'));
        return std::optional<ClassItem>(std::move(item));
      }
      default:
        return std::optional<ClassItem>();
    }
  }

  static Result<ClassItem> property(std::string_view name, bool negate) {
    const std::string p = negate ? "P" : "p";
    std::string_view key, value = name;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      key = name.substr(0, eq);
      value = name.substr(eq + 1);
    }
    auto valid_name = [](std::string_view s) {
      return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) {
        return is_ascii_alnum(ch) || ch == '_';
      });
    };
    // Only ASCII letters, digits and underscores pass, so the value can be put between the braces
    // of a PCRE2 escape without ending it early.
    if (!valid_name(value) || (!key.empty() && !valid_name(key))) return invalid("invalid property name");
    if (key.empty() || key == "General_Category" || key == "gc") {
      if (const Category* cat = find_category(value)) return ClassItem{true, fmt::format("\\{}{{{}}}", p, cat->pcre)};
      if (key.empty()) {
        // Negated "Any" can match no character, which is written as the lookahead "(?!)" that
        // always fails.
        if (value == "Any") return ClassItem{false, negate ? "(?!)" : std::string(kAnyChar)};
        if (value == "ASCII") return ClassItem{true, negate ? "\\x{80}-\\x{10ffff}" : "\\x{0}-\\x{7f}"};
        // "Assigned" is the complement of category Cn, so the two escapes swap their case.
        if (value == "Assigned") return ClassItem{true, negate ? "\\p{Cn}" : "\\P{Cn}"};
        // A lone name that is none of the above, be it a binary property such as Alphabetic or a
        // misspelling, is reported as unsupported.
        return untranslatable(fmt::format("the Unicode property {}", name));
      }
      return invalid("invalid property name");
    }
    // Script names are checked by PCRE2 when the pattern compiles; Unicode's
    // names all begin with a capital letter, and PCRE2 matches them loosely.
    if (value[0] < 'A' || value[0] > 'Z') return invalid("invalid property name");
    if (key == "Script" || key == "sc") return ClassItem{true, fmt::format("\\{}{{sc:{}}}", p, value)};
    if (key == "Script_Extensions" || key == "scx") return ClassItem{true, fmt::format("\\{}{{scx:{}}}", p, value)};
    return invalid("invalid property name");
  }

  // Inside a class more characters may be escaped: "-", the set punctuators, and "b", which there
  // means backspace.
  enum class EscapeContext { Atom, Class };

  // A character escape after "\": the character it stands for.
  Result<char32_t> character_escape(EscapeContext context) {
    const char32_t c = peek();
    if (c == kEnd) return invalid("\\ at end of pattern");
    ++pos_;
    switch (c) {
      case 'f': return U'\f';
      case 'n': return U'\n';
      case 'r': return U'\r';
      case 't': return U'\t';
      case 'v': return U'\v';
      case 'c':
        // The remainder by 32 gives the same control character for either case: "J" is 74 and "j"
        // is 106, and both leave 10, a line feed.
        if (is_ascii_alpha(peek())) return static_cast<char32_t>(in_[pos_++] % 32);
        return invalid("invalid unicode escape");
      case '0':
        // Refusing a digit after \0 rules out octal escapes such as \012.
        if (is_ascii_digit(peek())) return invalid("invalid decimal escape");
        return U'\0';
      case 'x': {
        if (!is_ascii_hex_digit(peek()) || !is_ascii_hex_digit(peek(1))) return invalid("invalid escape");
        char32_t v = static_cast<char32_t>(hex_digit_value(peek()) * 16 + hex_digit_value(peek(1)));
        pos_ += 2;
        return v;
      }
      case 'u': {
        auto v = unicode_escape();
        if (!v) return v;
        if (is_surrogate(*v)) {
          // A lead surrogate escape followed by a trail one is one code point.
          if (*v <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
            std::size_t save = pos_;
            pos_ += 2;
            auto trail = unicode_escape();
            if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
              return 0x10000 + ((*v - 0xD800) << 10) + (*trail - 0xDC00);
            }
            pos_ = save;
          }
          // A lone surrogate has no UTF-8 form, so it is reported as unsupported and not as a
          // syntax error.
          return untranslatable("a lone surrogate");
        }
        return v;
      }
      default:
        if (is_syntax_char(c) || c == '/') return c;
        if (context == EscapeContext::Class) {
          if (c == '-') return c;
          // The class set punctuators that may be escaped.
          if (c < 0x80 && std::string_view("&!#%,:;<=>@`~").find(static_cast<char>(c)) != std::string_view::npos) {
            return c;
          }
          if (c == 'b') return U'\b';
        }
        return invalid("invalid escape");
    }
  }

  // After "\u": four hex digits or "{" hex digits "}".
  Result<char32_t> unicode_escape() {
    if (eat('{')) {
      char32_t v = 0;
      std::size_t digits = 0;
      while (is_ascii_hex_digit(peek())) {
        v = v * 16 + static_cast<char32_t>(hex_digit_value(peek()));
        // Checking after every digit keeps the value small enough that the next multiplication
        // cannot overflow, however many digits follow.
        if (v > 0x10FFFF) return invalid("invalid unicode escape");
        ++pos_;
        ++digits;
      }
      if (digits == 0 || !eat('}')) return invalid("invalid unicode escape");
      return v;
    }
    // All four digits are checked before one is consumed, so a failure leaves the position
    // unchanged.
    for (std::size_t i = 0; i < 4; ++i) {
      if (!is_ascii_hex_digit(peek(i))) return invalid("invalid unicode escape");
    }
    char32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v * 16 + static_cast<char32_t>(hex_digit_value(in_[pos_++]));
    return v;
  }

  // After "[": the class and its closing "]".
  Result<ClassItem> character_class() {
    const bool negate = eat('^');
    auto body = class_contents();
    if (!body) return body;
    if (!eat(']')) return invalid("unterminated character class");
    if (!negate) return body;
    if (body->bracket) return ClassItem{true, "^" + body->text};
    // The contents are an expression and cannot be negated with "^", so a lookahead first refuses
    // what they match and then any one character is taken.
    return ClassItem{false, "(?:(?!" + body->text + ")" + std::string(kAnyChar) + ")"};
  }

  static std::string as_expression(const ClassItem& item) {
    if (!item.bracket) return item.text;
    return "[" + item.text + "]";
  }

  Result<ClassItem> class_contents() {
    // An empty class matches nothing. It cannot be written as "[]", since PCRE2 takes a "]" in
    // first place as a literal.
    if (peek() == ']') return ClassItem{false, "(?!)"};
    auto first = class_operand(OperandUse::MayStartRange);
    if (!first) return first;
    // The operator after the first operand settles what kind of class this is; one that turns up
    // later, among plain members, is an error.
    if (peek() == '&' && peek(1) == '&') return class_operation(std::move(*first), U"&&", "(?=");
    if (peek() == '-' && peek(1) == '-') return class_operation(std::move(*first), U"--", "(?!");

    std::string items;
    std::vector<std::string> others;
    auto add = [&](ClassItem item) {
      if (item.bracket) {
        items += item.text;
      } else {
        others.push_back(std::move(item.text));
      }
    };
    add(std::move(*first));
    while (peek() != ']') {
      if (peek() == kEnd) return invalid("unterminated character class");
      if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-')) {
        return invalid("invalid set operation in character class");
      }
      auto next = class_operand(OperandUse::MayStartRange);
      if (!next) return next;
      add(std::move(*next));
    }
    // Members that cannot share a bracket expression become alternatives: [a\D] turns into
    // (?:[a]|[^0-9]).
    if (others.empty()) return ClassItem{true, items};
    std::string expr = "(?:";
    if (!items.empty()) expr += "[" + items + "]|";
    for (std::size_t i = 0; i < others.size(); ++i) expr += (i ? "|" : "") + others[i];
    expr += ")";
    return ClassItem{false, std::move(expr)};
  }

  // "A && B && C" or "A -- B -- C": each further operand is a lookaround in
  // front of the first one.
  Result<ClassItem> class_operation(ClassItem first, std::u32string_view op, std::string_view look) {
    std::string guards;
    // For [\w--\d] the guard is (?![0-9]) and the result (?:(?![0-9])[A-Za-z0-9_]). The guards
    // consume nothing, so they all test the one character that the first operand then takes.
    while (eat(op)) {
      if (peek() == op[0]) return invalid("invalid set operation in character class");
      auto operand = class_operand(OperandUse::Alone);
      if (!operand) return operand;
      guards += std::string(look) + as_expression(*operand) + ")";
    }
    // A chain uses a single operator; after "A&&B" a "--" is left unread and refused here.
    if (peek() != ']') return invalid("invalid set operation in character class");
    return ClassItem{false, "(?:" + guards + as_expression(first) + ")"};
  }

  enum class OperandUse { MayStartRange, Alone };

  Result<ClassItem> class_operand(OperandUse use) {
    const char32_t c = peek();
    if (c == '[') {
      ++pos_;
      return character_class();
    }
    if (c == '\\') {
      // \q is valid syntax, but its strings may be longer than one character, which a class
      // operand here cannot express.
      if (peek(1) == 'q') return untranslatable("string alternatives (\\q{...}) in a class");
      ++pos_;
      auto cls = BW_TRY(class_escape());
      if (cls) return std::move(*cls);
      // Steps back onto the backslash, because reading a class character starts with it.
      --pos_;
    }
    auto first = BW_TRY(class_character());
    // A second "-" would make this a subtraction, so "a--b" is not taken as a range from "a".
    if (use == OperandUse::MayStartRange && peek() == '-' && peek(1) != '-') {
      ++pos_;
      auto last = BW_TRY(class_character());
      if (last < first) return invalid("range out of order in character class");
      return ClassItem{true, literal(first) + "-" + literal(last)};
    }
    return ClassItem{true, literal(first)};
  }

  Result<char32_t> class_character() {
    const char32_t c = peek();
    if (c == kEnd) return invalid("unterminated character class");
    if (c == '\\') {
      ++pos_;
      return character_escape(EscapeContext::Class);
    }
    // These must be escaped inside a class, so a "-" at the end, as in [a-], is an error and not a
    // literal.
    if (c < 0x80 && std::string_view("()[]{}/-|").find(static_cast<char>(c)) != std::string_view::npos) {
      return invalid("invalid character in character class");
    }
    // A doubled punctuator is reserved syntax: [!!] is refused while a single "!" is an ordinary
    // member.
    if (c < 0x80 && peek(1) == c &&
        std::string_view("&!#$%*+,.:;<=>?@^`~").find(static_cast<char>(c)) != std::string_view::npos) {
      return invalid("invalid set operation in character class");
    }
    ++pos_;
    return c;
  }

  std::u32string in_;
  std::size_t pos_ = 0;
  // The total from the counting pass, fixed before the walk; the counter below follows the groups
  // already written.
  std::size_t groups_ = 0;
  int groups_emitted_ = 0;
  int helpers_ = 0;
  std::vector<Mark> marks_;
  std::vector<std::u32string> names_;  // by group index - 1; empty for unnamed groups
};

// Working on whole code points lets a quantifier or a class member apply to a complete character
// and not to one of its bytes. A single malformed sequence rejects the whole text.
std::optional<std::u32string> decode(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const base::Utf8Sequence seq = base::decode_utf8(text);
    if (!seq.valid) return std::nullopt;
    out.push_back(seq.code);
    text.remove_prefix(seq.length);
  }
  return out;
}

}  // namespace

Result<TranslatedRegex> translate_ecma_regex(std::string_view pattern) {
  auto code_points = decode(pattern);
  if (!code_points) return fail("invalid regular expression: the pattern is not UTF-8");
  return Translator(std::move(*code_points)).run();
}

Result<EcmaRegex> EcmaRegex::compile(std::string_view pattern, RegexCase letter_case) {
  auto translated = BW_TRY(translate_ecma_regex(pattern));
  // In ECMAScript a reference to a group that has not taken part matches the empty text, while
  // PCRE2 by default fails there, hence the second option.
  auto compiled = Pcre2Pattern::compile(translated.pattern, {.caseless = letter_case == RegexCase::Ignore,
                                                             .unset_backreference_matches_empty = true});
  // The grammar has already been checked, so what PCRE2 still refuses, such as an unknown script
  // name or a lookbehind without a length limit, counts as unsupported.
  if (!compiled) return fail(fmt::format("unsupported regular expression: {}", compiled.error().reason));
  return EcmaRegex(std::move(*compiled), std::move(translated.groups));
}

Result<std::optional<EcmaRegex::Captures>> EcmaRegex::exec(std::string_view text) const {
  auto spans = BW_TRY(pattern_.match(text));
  // No match is an empty optional, distinct from the error returned when matching itself fails.
  if (!spans) return std::optional<Captures>();
  Captures captures(groups_.size());
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    // Translates the ECMAScript number to PCRE2's, which also leaves the helper groups out of the
    // result.
    const std::size_t n = groups_[i];
    // The span list may end before this group, or hold no span for it; either way the entry keeps
    // its default value.
    if (n >= spans->size() || !(*spans)[n]) continue;
    const auto [begin, end] = *(*spans)[n];
    captures[i] = std::string(text.substr(begin, end - begin));
  }
  return std::optional<Captures>(std::move(captures));
}

}  // namespace bw
