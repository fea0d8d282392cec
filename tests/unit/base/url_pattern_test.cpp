/*
 * Runs UrlPattern against a JSON table of conformance cases. The text is first repaired so that
 * the JSON reader accepts it, then each entry goes through check, which builds the pattern,
 * compares its eight components, and runs exec where the entry expects a match result. Entries may
 * leave out what follows from the pattern's arguments, so expected_component works out the missing
 * values. Mismatches are returned as text, and an empty string means the entry passed.
 */
#include "base/url_pattern.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "base/json.hpp"

namespace bw {
namespace {

// Looks at the first four characters only; more may follow. The cast is needed because isxdigit is
// undefined for negative char values.
bool is_hex4(std::string_view s) {
  return s.size() >= 4 && std::all_of(s.begin(), s.begin() + 4, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Pages hand URL patterns strings whose lone surrogates have become U+FFFD, as
// every string argument of the URL Pattern interface does; the table writes
// some lone surrogates as JSON escapes, which the JSON reader refuses.
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    if (text[i + 1] != 'u' || !is_hex4(std::string_view(text).substr(i + 2))) {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    const unsigned unit = std::stoul(text.substr(i + 2, 4), nullptr, 16);
    const bool lead = unit >= 0xD800 && unit <= 0xDBFF, trail = unit >= 0xDC00 && unit <= 0xDFFF;
    bool paired = false;
    if (lead && text.compare(i + 6, 2, "\\u") == 0 && is_hex4(std::string_view(text).substr(i + 8))) {
      const unsigned next = std::stoul(text.substr(i + 8, 4), nullptr, 16);
      paired = next >= 0xDC00 && next <= 0xDFFF;
    }
    if ((lead && !paired) || trail) {
      out += "\\ufffd";
    } else if (paired) {
      out.append(text, i, 12);
      // With the 5 below and the loop's own step this skips the 12 characters of a pair; a single
      // escape skips 6.
      i += 6;
    } else {
      out.append(text, i, 6);
    }
    i += 5;
  }
  return out;
}

Json load_cases() {
  std::ifstream file(BW_TESTDATA_DIR "/urlpatterntestdata.json");
  // An unreadable file gives an empty array, which the test reports as a failure.
  if (!file) return Json::array();
  std::stringstream text;
  text << file.rdbuf();
  return Json::parse(replace_lone_surrogates(text.str()));
}

UrlPatternInit init_of(const Json& object) {
  UrlPatternInit init;
  // Paired by index with kUrlComponentNames, so both must keep the same order and length. A key
  // that is absent leaves its field unset, which differs from an empty string.
  std::optional<std::string>* fields[] = {&init.protocol, &init.username, &init.password, &init.hostname,
                                          &init.port,     &init.pathname, &init.search,   &init.hash};
  for (std::size_t i = 0; i < kUrlComponentNames.size(); ++i) {
    const std::string key(kUrlComponentNames[i]);
    if (object.contains(key)) *fields[i] = object.at(key).get<std::string>();
  }
  if (object.contains("baseURL")) init.base_url = object.at("baseURL").get<std::string>();
  return init;
}

// An entry writes an input either as a URL string or as an object of components.
UrlPatternInput input_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return init_of(value);
}

// True when the entry has an array under key that names the component; a missing key counts as not
// listed.
bool listed(const Json& c, std::string_view key, std::string_view component) {
  if (!c.contains(key)) return false;
  for (const Json& name : c.at(key)) {
    if (name == component) return true;
  }
  return false;
}

// The component pattern an entry expects when it names none: the component it
// was given, a wildcard after an earlier given component, the base URL's part,
// or a wildcard.
std::string expected_component(const Json& c, std::string_view component) {
  const Json& expected_obj = c.value("expected_obj", Json::object());
  if (expected_obj.is_object() && expected_obj.contains(std::string(component))) {
    return expected_obj.at(std::string(component)).get<std::string>();
  }
  if (listed(c, "exactly_empty_components", component)) return "";
  const Json& pattern = c.at("pattern");
  const Json first = pattern.empty() ? Json::object() : pattern[0];
  // A component given as "" is not returned here and falls through to the rules below; one that
  // must stay empty has already been caught by the list above.
  if (first.is_object() && first.contains(std::string(component)) &&
      !first.at(std::string(component)).get<std::string>().empty()) {
    return first.at(std::string(component)).get<std::string>();
  }
  // The components that, when given, stop this one from being taken from the base URL. With only a
  // pathname and a baseURL given, the hostname still comes from the base, but search becomes "*".
  static const std::map<std::string_view, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (first.is_object()) {
    for (const std::string& earlier : kEarlier.at(component)) {
      if (first.contains(earlier)) return "*";
    }
  }
  std::optional<std::string> base;
  if (first.is_object() && first.contains("baseURL")) base = first.at("baseURL").get<std::string>();
  // A base URL passed as the second argument takes precedence over a baseURL inside the object.
  // The second argument may also be an options object, hence the type check.
  if (pattern.size() > 1 && pattern[1].is_string()) base = pattern[1].get<std::string>();
  if (base && component != "username" && component != "password") {
    auto url = Url::parse(*base);
    // The marker text is meant to equal no real component, so a bad base shows up as a mismatch.
    if (!url) return "<base URL does not parse>";
    if (component == "protocol") return std::string(url->scheme());
    if (component == "hostname") return url->hostname();
    if (component == "port") return url->port();
    if (component == "pathname") return url->pathname();
    std::string part = component == "search" ? url->search() : url->hash();
    // Drops the leading "?" or "#". The empty case is kept apart because substr(1) on an empty
    // string throws.
    return part.empty() ? part : part.substr(1);
  }
  return "*";
}

std::string describe(const Json& c) {
  return "pattern " + c.at("pattern").dump() + " inputs " + c.value("inputs", Json::array()).dump();
}

// Compares one entry; returns the mismatches, empty when it passes.
std::string check(const Json& c) {
  const Json& args = c.at("pattern");
  UrlPatternInput input = args.empty() ? UrlPatternInput(UrlPatternInit{}) : input_of(args[0]);
  std::optional<std::string> base;
  RegexCase letter_case = RegexCase::Sensitive;
  // Arguments after the first are told apart by type: a string is the base URL, an object holds
  // the options.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].is_string()) base = args[i].get<std::string>();
    if (args[i].is_object() && args[i].value("ignoreCase", false)) letter_case = RegexCase::Ignore;
  }
  auto pattern = UrlPattern::create(input, base, letter_case);
  if (c.value("expected_obj", Json()) == "error") {
    return pattern ? " expected the pattern to be refused" : "";
  }
  if (!pattern) return " refused: " + pattern.error().message;

  std::string mismatches;
  for (std::size_t i = 0; i < kUrlComponentNames.size(); ++i) {
    const std::string expected = expected_component(c, kUrlComponentNames[i]);
    // The cast relies on UrlComponent having the same order as kUrlComponentNames.
    const std::string& actual = pattern->component(static_cast<UrlComponent>(i));
    if (actual != expected) {
      mismatches += " " + std::string(kUrlComponentNames[i]) + " pattern " + Json(actual).dump() + " (expected " +
                    Json(expected).dump() + ")";
    }
  }
  // Such an entry tests construction only.
  if (!c.contains("expected_match")) return mismatches;

  const Json& inputs = c.at("inputs");
  UrlPatternInput match_input = inputs.empty() ? UrlPatternInput(UrlPatternInit{}) : input_of(inputs[0]);
  std::optional<std::string> match_base;
  if (inputs.size() > 1) match_base = inputs[1].get<std::string>();
  auto result = pattern->exec(match_input, match_base);
  const Json& expected = c.at("expected_match");
  // The result has two layers: an outer error when exec refuses the input, and an inner optional
  // that is empty when the input is valid but does not match. The table writes these as "error"
  // and null.
  if (expected == "error") return result ? mismatches + " expected exec to be refused" : mismatches;
  if (!result) return mismatches + " exec refused: " + result.error().message;
  if (expected.is_null()) return *result ? mismatches + " matched, expected no match" : mismatches;
  if (!*result) return mismatches + " did not match";

  for (std::size_t i = 0; i < kUrlComponentNames.size(); ++i) {
    const std::string name(kUrlComponentNames[i]);
    // A component the entry does not mention is expected to have matched the empty string. Its
    // default "*" then captures "" as group "0", whereas an exactly empty pattern has no groups at
    // all.
    Json want = expected.contains(name) ? expected.at(name) : Json{{"input", ""}, {"groups", Json::object()}};
    if (!expected.contains(name) && !listed(c, "exactly_empty_components", name)) want["groups"]["0"] = "";
    const UrlPatternComponentResult& got = (**result).components[i];
    Json got_json{{"input", got.input}, {"groups", Json::object()}};
    for (const auto& [group, value] : got.groups) {
      // A group that took no part in the match is written as null, distinct from one that matched
      // "".
      got_json["groups"][group] = value ? Json(*value) : Json();
    }
    if (got_json != want) mismatches += " " + name + " " + got_json.dump() + " (expected " + want.dump() + ")";
  }
  return mismatches;
}

// Entries that exercise what only the script interface has: its overloads
// convert arguments given in the wrong order, which the types here rule out.
bool needs_script_bindings(const Json& c) {
  const Json& args = c.at("pattern");
  // For example a string, then an options object, then a base URL.
  return args.size() == 3 && args[1].is_object();
}

// Every entry of the web-platform-tests table: the constructor's refusals, the
// normalized component patterns, and test and exec with their groups.
TEST(UrlPattern, PassesEveryConformanceCase) {
  const Json cases = load_cases();
  // Without this, a missing table would pass with no entries checked.
  ASSERT_FALSE(cases.empty()) << "cannot read urlpatterntestdata.json";
  int total = 0, passed = 0, skipped = 0;
  for (const Json& c : cases) {
    ++total;
    if (needs_script_bindings(c)) {
      ++skipped;
      continue;
    }
    const std::string mismatches = check(c);
    if (mismatches.empty()) {
      ++passed;
    } else {
      // Not fatal, so the loop goes on and one run reports every failing entry.
      ADD_FAILURE() << describe(c) << ":" << mismatches;
    }
  }
  // Skipped entries are part of the total, so a full pass shows passed plus skipped equal to it.
  std::cout << "URL pattern conformance: " << passed << " of " << total << " entries pass, " << skipped
            << " skipped\n";
}

}  // namespace
}  // namespace bw
