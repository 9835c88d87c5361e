#include "base/json_schema.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>
#include <re2/re2.h>

namespace qm {
namespace {

// Schema nodes entered along one path: real schemas and a document
// as users write it stay far below; the bound keeps a self-referring schema
// and a deep document finite.
constexpr int kMaxDepth = 192;
// Matching is linear in the text, but the text times a large pattern is still
// long; identifiers and addresses, which patterns are for, are short.
constexpr std::size_t kLongestPatternSubject = 1024;
// The issues a check reports, in number and in the bytes of their paths and
// messages: a refused document as users write it has a handful, and a
// schema planted in the cache could otherwise list a hundred thousand
// options in each of thousands. Past either bound the check is undecided.
constexpr std::size_t kMostIssues = 1000;
constexpr std::size_t kMostIssueBytes = 256 << 10;

// The compiled patterns are kept for the process's life, and a schema read
// from a cache file may hold anything: they are bounded in number, in the
// length of each pattern's text and in the memory RE2 may give each of its
// programs (two per pattern, which RE2 refuses to compile beyond and its
// matching keeps within), and so overall. The releases' schemas hold some 40
// distinct patterns, the longest 256 bytes, none needing 20 KiB. A pattern
// past a bound goes undecided. The least recently used pattern makes room
// for a new one, so that a schema of many patterns does not leave those of
// later checks undecided; one check compiles at most as many as are kept.
constexpr std::size_t kPatternsKept = 128;
constexpr std::size_t kLongestPattern = 1024;
constexpr std::int64_t kPatternMemoryBytes = 128 << 10;
constexpr std::int64_t kAllPatternsMemoryBytes = 2 * kPatternsKept * kPatternMemoryBytes;
static_assert(kAllPatternsMemoryBytes <= 32 << 20);

// ---- Patterns -------------------------------------------------------------

// What RE2 reads differently from JavaScript without flags, which compiles
// as something else there: Unicode property classes (a literal "p" in
// JavaScript), code point, hex and control escapes, named groups and their
// references, RE2's own anchors and quoting, and the empty classes.
bool re2_reads_like_javascript(std::string_view pattern) {
  for (std::string_view construct : {"\\p", "\\P", "\\u", "\\x{", "(?<", "\\k<", "\\c", "\\A",
                                     "\\z", "\\Z", "\\C", "\\Q", "\\E", "\\a", "[]", "[^]"})
    if (pattern.find(construct) != std::string_view::npos) return false;
  return true;
}

struct CompiledPattern {
  CompiledPattern(const std::string& pattern, const RE2::Options& exact_options,
                  const RE2::Options& folded_options)
      : exact(pattern, exact_options), ignoring_case(pattern, folded_options) {}
  RE2 exact;
  // A schema keeps a pattern's text but not its flags, and some patterns
  // ignore case (OpenClaw's among them): a text refused only by case is let
  // through.
  RE2 ignoring_case;
};

RE2::Options pattern_options(bool case_sensitive) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kPatternMemoryBytes);
  options.set_case_sensitive(case_sensitive);
  return options;
}

// The pattern compiled, none when it goes undecided. A pattern RE2 cannot
// compile is kept as such, so that it is not tried again; it counts among
// the kept. `compiles_left` is what the check may still compile.
std::shared_ptr<const CompiledPattern> compiled(const std::string& pattern,
                                                std::size_t& compiles_left) {
  struct Kept {
    std::shared_ptr<const CompiledPattern> regex;
    std::list<std::string>::iterator used;
  };
  static std::mutex mutex;
  static std::unordered_map<std::string, Kept> known;
  // Most recently used first.
  static std::list<std::string> order;
  if (pattern.size() > kLongestPattern) return nullptr;
  std::lock_guard lock(mutex);
  if (auto found = known.find(pattern); found != known.end()) {
    order.splice(order.begin(), order, found->second.used);
    return found->second.regex;
  }
  if (compiles_left == 0) return nullptr;
  --compiles_left;
  std::shared_ptr<const CompiledPattern> regex;
  try {
    if (re2_reads_like_javascript(pattern)) {
      static const RE2::Options exact = pattern_options(true);
      static const RE2::Options folded = pattern_options(false);
      regex = std::make_shared<const CompiledPattern>(pattern, exact, folded);
      // Look-arounds, back-references and programs over the memory bound are
      // beyond RE2: the pattern goes undecided.
      if (!regex->exact.ok() || !regex->ignoring_case.ok()) regex = nullptr;
    }
    if (known.size() >= kPatternsKept) {
      known.erase(order.back());
      order.pop_back();
    }
    order.push_front(pattern);
    known.emplace(pattern, Kept{regex, order.begin()});
  } catch (const std::bad_alloc&) {
    // Undecided, and nothing kept: a later check may have the memory.
    return nullptr;
  }
  return regex;
}

// Whether the text matches; none when that cannot be told.
std::optional<bool> pattern_matches(const std::string& pattern, const std::string& text,
                                    std::size_t& compiles_left) {
  if (text.size() > kLongestPatternSubject) return std::nullopt;
  // Byte-wise matching agrees with JavaScript's UTF-16 matching on ASCII
  // only, and there but for a carriage return (which JavaScript's "." never
  // matches) and a vertical tab (which its "\s" does).
  for (unsigned char byte : text)
    if (byte >= 0x80 || byte == '\r' || byte == '\v') return std::nullopt;
  auto regex = compiled(pattern, compiles_left);
  if (!regex) return std::nullopt;
  return RE2::PartialMatch(text, regex->exact) || RE2::PartialMatch(text, regex->ignoring_case);
}

// ---- Values ---------------------------------------------------------------

const char* kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    default:
      return "unknown";
  }
}

bool is_integral(const Json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  double number = value.get<double>();
  return std::isfinite(number) && std::floor(number) == number;
}

// None for a type name the check does not know.
std::optional<bool> has_type(const std::string& type, const Json& value) {
  if (type == "integer") return is_integral(value);
  if (type == "number") return value.is_number();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "null") return value.is_null();
  return std::nullopt;
}

// JavaScript counts a text's length in UTF-16 units.
std::size_t utf16_length(const std::string& text) {
  std::size_t length = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) ++length;
    if (byte >= 0xF0) ++length;
  }
  return length;
}

// The values as a message lists them; none past `most` bytes.
std::optional<std::string> listed(const Json& values, std::size_t most) {
  std::string text;
  for (const auto& value : values) {
    if (!text.empty()) text += ", ";
    text += to_json_text(value);
    if (text.size() > most) return std::nullopt;
  }
  return text;
}

const Json* member(const Json& node, const char* key) {
  auto found = node.find(key);
  return found == node.end() ? nullptr : &*found;
}

std::optional<double> number_member(const Json& node, const char* key) {
  auto* found = member(node, key);
  if (!found || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

// ---- The check ------------------------------------------------------------

// Property maps of the branches of a node's combinations: keys one of them
// names are not unknown to the others (zod's intersections and unions of
// objects accept them, where plain draft-07 would refuse).
using KnownKeys = std::vector<const Json*>;

class Checker {
 public:
  Checker(const Json& root, const SchemaCheckOptions& options, std::size_t step_limit)
      : options_(options), steps_left_(step_limit) {
    resources_.push_back(&root);
  }

  // Whether the check ran out of steps: its issues then say nothing.
  bool exhausted() const { return exhausted_; }

  void check(const Json& schema, const Json& value, int depth, bool types_only,
             const KnownKeys* known, std::vector<SchemaIssue>& out) {
    // Unions of references can double the work at every level: a schema
    // planted in the cache could make one check last for hours.
    if (done() || !spend()) return;
    if (depth > kMaxDepth) return undecided();
    if (schema.is_boolean()) {
      if (!schema.get<bool>()) add(out, "Invalid input");
      return;
    }
    if (!schema.is_object()) return undecided();
    bool resource = schema.contains("$defs") || schema.contains("definitions") ||
                    schema.contains("$id") || schema.contains("$schema");
    if (resource) resources_.push_back(&schema);
    check_node(schema, value, depth, types_only, known, out);
    if (resource) resources_.pop_back();
  }

  std::string path_text() const {
    if (path_.empty()) return "<root>";
    std::string text;
    for (const auto& segment : path_) {
      if (!text.empty()) text += '.';
      text += segment;
    }
    return text;
  }

 private:
  void undecided() { ++undecided_; }

  // Whether the check is to go no further: out of steps or issues, or a check
  // that only asks whether there is an issue has found one.
  bool done() const { return exhausted_ || stop_; }

  // Takes `count` steps of the budget: nodes entered and comparisons made
  // (one enumeration option, one pattern against one key). False, and the
  // check given up, when they run out.
  bool spend(std::size_t count = 1) {
    if (exhausted_) return false;
    if (steps_left_ < count) {
      steps_left_ = 0;
      exhausted_ = true;
      return false;
    }
    steps_left_ -= count;
    return true;
  }

  void add(std::vector<SchemaIssue>& out, std::string message) {
    if (asking_ > 0) {
      // Only whether there is one counts: the first ends the look.
      out.push_back({});
      stop_ = true;
      return;
    }
    issue_bytes_ += message.size() + path_text().size();
    if (out.size() >= kMostIssues || issue_bytes_ > kMostIssueBytes) {
      exhausted_ = true;
      return;
    }
    out.push_back({path_text(), std::move(message)});
  }

  // An issue that lists values ("Invalid input (allowed: 1, 2)"); a list
  // past the bound of the issues' bytes gives the check up.
  void add_allowed(std::vector<SchemaIssue>& out, const Json& values) {
    if (asking_ > 0) return add(out, {});
    auto text = listed(values, kMostIssueBytes);
    if (!text) {
      exhausted_ = true;
      return;
    }
    add(out, fmt::format("Invalid input (allowed: {})", *text));
  }

  // Whether the value has an issue under the schema, looked for only until
  // the first: a union's branch, a condition, a key's name.
  bool has_issue(const Json& schema, const Json& value, int depth, bool types_only,
                 const KnownKeys* known) {
    std::vector<SchemaIssue> issues;
    ++asking_;
    check(schema, value, depth + 1, types_only, known, issues);
    --asking_;
    stop_ = false;
    return !issues.empty();
  }

  bool section_is_types_only() const {
    for (const auto& section : options_.types_only) {
      if (section.size() != path_.size()) continue;
      bool same = true;
      for (std::size_t at = 0; same && at < section.size(); ++at)
        same = section[at] == "*" || section[at] == path_[at];
      if (same) return true;
    }
    return false;
  }

  void below(std::string segment, const Json& schema, const Json& value, int depth, bool types_only,
             std::vector<SchemaIssue>& out) {
    path_.push_back(std::move(segment));
    check(schema, value, depth + 1, types_only || section_is_types_only(), nullptr, out);
    path_.pop_back();
  }

  const Json* resolve(const Json& reference) const {
    if (!reference.is_string()) return nullptr;
    const auto& text = reference.get_ref<const std::string&>();
    if (text == "#") return resources_.back();
    if (!text.starts_with("#/")) return nullptr;
    try {
      Json::json_pointer pointer(text.substr(1));
      for (auto at = resources_.rbegin(); at != resources_.rend(); ++at)
        if ((*at)->contains(pointer)) return &(*at)->at(pointer);
    } catch (const Json::exception&) {
      return nullptr;
    }
    return nullptr;
  }

  void check_node(const Json& schema, const Json& value, int depth, bool types_only,
                  const KnownKeys* known, std::vector<SchemaIssue>& out) {
    // Draft-07 ignores what stands beside a reference.
    if (auto* reference = member(schema, "$ref")) {
      if (auto* target = resolve(*reference))
        return check(*target, value, depth + 1, types_only, known, out);
      return undecided();
    }
    if (auto* type = member(schema, "type"); type && !type_fits(*type, value, out)) return;

    // Keys named in a branch of a combination are known to the node and its
    // other branches.
    KnownKeys combined;
    bool has_combinations = false;
    for (const char* combination : {"allOf", "anyOf", "oneOf"})
      if (auto* branches = member(schema, combination); branches && branches->is_array()) {
        has_combinations = true;
        for (const auto& branch : *branches) {
          if (!spend()) return;
          const Json* target = &branch;
          for (int step = 0; step < 8 && target && target->is_object() && target->contains("$ref");
               ++step)
            target = resolve(target->at("$ref"));
          if (auto* properties =
                  target && target->is_object() ? member(*target, "properties") : nullptr)
            combined.push_back(properties);
        }
      }
    if (has_combinations) {
      if (auto* properties = member(schema, "properties")) combined.push_back(properties);
      if (known) combined.insert(combined.end(), known->begin(), known->end());
      known = &combined;
    }

    if (value.is_object())
      check_object(schema, value, depth, types_only, known, out);
    else if (value.is_array())
      check_array(schema, value, depth, types_only, out);
    else if (!types_only && value.is_string())
      check_string(schema, value.get_ref<const std::string&>(), out);
    else if (!types_only && value.is_number())
      check_number(schema, value, out);

    if (!types_only) {
      if (auto* options = member(schema, "enum"); options && options->is_array()) {
        bool found = false;
        for (const auto& option : *options) {
          if (!spend()) return;
          if (option == value) {
            found = true;
            break;
          }
        }
        if (!found) add_allowed(out, *options);
      }
      if (auto* constant = member(schema, "const"); constant && *constant != value)
        add(out, fmt::format("Invalid input: expected {}", to_json_text(*constant)));
    }

    if (auto* branches = member(schema, "allOf"); branches && branches->is_array())
      for (const auto& branch : *branches) {
        if (done()) return;
        check(branch, value, depth + 1, types_only, known, out);
      }
    for (const char* combination : {"anyOf", "oneOf"})
      if (auto* branches = member(schema, combination); branches && branches->is_array())
        check_union(*branches, value, depth, types_only, known, out);

    if (!types_only) check_conditions(schema, value, depth, known, out);
    if (!types_only && member(schema, "format")) undecided();
  }

  bool type_fits(const Json& type, const Json& value, std::vector<SchemaIssue>& out) {
    if (type.is_string()) {
      const auto& name = type.get_ref<const std::string&>();
      auto fits = has_type(name, value);
      if (!fits) {
        undecided();
        return true;
      }
      if (*fits) return true;
      // zod names an integer "int" only to a number that has a fraction.
      std::string expected = name == "integer" ? (value.is_number() ? "int" : "number") : name;
      add(out, fmt::format("Invalid input: expected {}, received {}", expected, kind_of(value)));
      return false;
    }
    if (!type.is_array()) {
      undecided();
      return true;
    }
    for (const auto& name : type) {
      if (!name.is_string()) {
        undecided();
        return true;
      }
      auto fits = has_type(name.get_ref<const std::string&>(), value);
      if (!fits || *fits) {
        if (!fits) undecided();
        return true;
      }
    }
    add(out, "Invalid input");
    return false;
  }

  void check_union(const Json& branches, const Json& value, int depth, bool types_only,
                   const KnownKeys* known, std::vector<SchemaIssue>& out) {
    if (branches.empty()) return;
    for (const auto& branch : branches) {
      if (!has_issue(branch, value, depth, types_only, known)) return;
      if (done()) return;
    }
    // zod writes an enumeration of literals as a union of constants.
    Json allowed = Json::array();
    for (const auto& branch : branches) {
      auto* constant = branch.is_object() ? member(branch, "const") : nullptr;
      if (!constant || types_only || asking_ > 0) return add(out, "Invalid input");
      allowed.push_back(*constant);
    }
    add_allowed(out, allowed);
  }

  // `not` and `if` turn a pass into a refusal; a pass that was only let
  // through undecided must not.
  bool passes_decidedly(const Json& schema, const Json& value, int depth, const KnownKeys* known) {
    auto undecided_before = undecided_;
    bool issue = has_issue(schema, value, depth, false, known);
    return !issue && !exhausted_ && undecided_ == undecided_before;
  }

  bool fails(const Json& schema, const Json& value, int depth, const KnownKeys* known) {
    return has_issue(schema, value, depth, false, known);
  }

  void check_conditions(const Json& schema, const Json& value, int depth, const KnownKeys* known,
                        std::vector<SchemaIssue>& out) {
    if (auto* negated = member(schema, "not");
        negated && passes_decidedly(*negated, value, depth, known))
      add(out, "Invalid input");
    if (auto* condition = member(schema, "if")) {
      const Json* next = nullptr;
      if (passes_decidedly(*condition, value, depth, known))
        next = member(schema, "then");
      else if (fails(*condition, value, depth, known))
        next = member(schema, "else");
      if (next) check(*next, value, depth + 1, false, known, out);
    }
  }

  static bool in_map(const Json* map, const std::string& key) {
    return map && map->is_object() && map->contains(key);
  }

  void check_object(const Json& schema, const Json& value, int depth, bool types_only,
                    const KnownKeys* known, std::vector<SchemaIssue>& out) {
    const Json* properties = member(schema, "properties");
    if (properties && !properties->is_object()) properties = nullptr;
    const Json* patterns = member(schema, "patternProperties");
    if (patterns && !patterns->is_object()) patterns = nullptr;
    const Json* extra = member(schema, "additionalProperties");

    std::vector<std::string> unknown;
    for (const auto& [key, item] : value.items()) {
      if (done()) return;
      if (in_map(properties, key)) {
        below(key, properties->at(key), item, depth, types_only, out);
        continue;
      }
      bool matched = false;
      if (patterns)
        for (const auto& [pattern, pattern_schema] : patterns->items()) {
          if (!spend()) return;
          auto matches = pattern_matches(pattern, key, compiles_left_);
          if (!matches) undecided();
          if (matches.value_or(true)) {
            matched = true;
            if (matches) below(key, pattern_schema, item, depth, types_only, out);
          }
        }
      if (matched || !extra) continue;
      if (*extra == false) {
        bool elsewhere = false;
        if (known)
          for (const auto* map : *known) {
            if (!spend()) return;
            if (in_map(map, key)) {
              elsewhere = true;
              break;
            }
          }
        if (!elsewhere && !types_only) unknown.push_back(key);
      } else if (extra->is_object()) {
        below(key, *extra, item, depth, types_only, out);
      }
    }
    if (!unknown.empty()) {
      std::string names;
      for (const auto& key : unknown)
        names += (names.empty() ? "" : ", ") + json_string_literal(key);
      add(out, fmt::format("Unrecognized key{}: {}", unknown.size() > 1 ? "s" : "", names));
    }
    if (types_only) return;

    if (auto* required = member(schema, "required"); required && required->is_array())
      for (const auto& name : *required) {
        if (!spend()) return;
        if (!name.is_string() || value.contains(name.get_ref<const std::string&>())) continue;
        const auto& key = name.get_ref<const std::string&>();
        const Json* wanted = in_map(properties, key) ? &properties->at(key) : nullptr;
        // A key with a default may be left out: the program fills it in.
        if (wanted && wanted->is_object() && wanted->contains("default")) continue;
        path_.push_back(key);
        const Json* type = wanted && wanted->is_object() ? member(*wanted, "type") : nullptr;
        if (type && type->is_string())
          add(out, fmt::format("Invalid input: expected {}, received undefined",
                               *type == "integer" ? "number" : type->get<std::string>()));
        else
          add(out, "Invalid input");
        path_.pop_back();
      }

    if (auto* names = member(schema, "propertyNames"))
      for (const auto& [key, item] : value.items()) {
        if (!has_issue(*names, Json(key), depth, false, nullptr) || done()) continue;
        path_.push_back(key);
        add(out, "Invalid key in record");
        path_.pop_back();
      }
    if (auto least = number_member(schema, "minProperties"); least && value.size() < *least)
      add(out, fmt::format("Too small: expected object to have >={} keys", *least));
    if (auto most = number_member(schema, "maxProperties"); most && value.size() > *most)
      add(out, fmt::format("Too big: expected object to have <={} keys", *most));
  }

  void check_array(const Json& schema, const Json& value, int depth, bool types_only,
                   std::vector<SchemaIssue>& out) {
    if (auto* items = member(schema, "items")) {
      if (items->is_array()) {
        for (std::size_t at = 0; at < value.size() && at < items->size() && !done(); ++at)
          below(std::to_string(at), (*items)[at], value[at], depth, types_only, out);
        if (auto* extra = member(schema, "additionalItems");
            extra && value.size() > items->size()) {
          if (*extra == false && !types_only)
            add(out, fmt::format("Too big: expected array to have <={} items", items->size()));
          else if (extra->is_object())
            for (std::size_t at = items->size(); at < value.size() && !done(); ++at)
              below(std::to_string(at), *extra, value[at], depth, types_only, out);
        }
      } else {
        for (std::size_t at = 0; at < value.size() && !done(); ++at)
          below(std::to_string(at), *items, value[at], depth, types_only, out);
      }
    }
    if (types_only) return;
    if (auto least = number_member(schema, "minItems"); least && value.size() < *least)
      add(out, fmt::format("Too small: expected array to have >={} items", *least));
    if (auto most = number_member(schema, "maxItems"); most && value.size() > *most)
      add(out, fmt::format("Too big: expected array to have <={} items", *most));
    if (auto* unique = member(schema, "uniqueItems"); unique && *unique == true)
      for (std::size_t at = 1; at < value.size(); ++at)
        for (std::size_t before = 0; before < at; ++before) {
          if (!spend()) return;
          if (value[at] == value[before]) {
            add(out, "Invalid input: expected unique items");
            return;
          }
        }
    if (member(schema, "contains")) undecided();
  }

  void check_string(const Json& schema, const std::string& text, std::vector<SchemaIssue>& out) {
    auto length = utf16_length(text);
    if (auto least = number_member(schema, "minLength"); least && length < *least)
      add(out, fmt::format("Too small: expected string to have >={} characters", *least));
    if (auto most = number_member(schema, "maxLength"); most && length > *most)
      add(out, fmt::format("Too big: expected string to have <={} characters", *most));
    if (auto* pattern = member(schema, "pattern"); pattern && pattern->is_string()) {
      auto matches = pattern_matches(pattern->get_ref<const std::string&>(), text, compiles_left_);
      if (!matches)
        undecided();
      else if (!*matches)
        add(out, fmt::format("Invalid string: must match pattern /{}/",
                             pattern->get_ref<const std::string&>()));
    }
  }

  void check_number(const Json& schema, const Json& value, std::vector<SchemaIssue>& out) {
    double number = value.get<double>();
    auto bound = [&](const char* key) { return to_json_text(schema.at(key)); };
    // Draft-04 writes an exclusive bound as a truth value beside the bound.
    auto* exclusive_minimum = member(schema, "exclusiveMinimum");
    auto* exclusive_maximum = member(schema, "exclusiveMaximum");
    if (auto least = number_member(schema, "minimum")) {
      if (exclusive_minimum && *exclusive_minimum == true) {
        if (number <= *least)
          add(out, fmt::format("Too small: expected number to be >{}", bound("minimum")));
      } else if (number < *least) {
        add(out, fmt::format("Too small: expected number to be >={}", bound("minimum")));
      }
    }
    if (auto least = number_member(schema, "exclusiveMinimum"); least && number <= *least)
      add(out, fmt::format("Too small: expected number to be >{}", bound("exclusiveMinimum")));
    if (auto most = number_member(schema, "maximum")) {
      if (exclusive_maximum && *exclusive_maximum == true) {
        if (number >= *most)
          add(out, fmt::format("Too big: expected number to be <{}", bound("maximum")));
      } else if (number > *most) {
        add(out, fmt::format("Too big: expected number to be <={}", bound("maximum")));
      }
    }
    if (auto most = number_member(schema, "exclusiveMaximum"); most && number >= *most)
      add(out, fmt::format("Too big: expected number to be <{}", bound("exclusiveMaximum")));
    if (auto step = number_member(schema, "multipleOf"); step && *step > 0) {
      double quotient = number / *step;
      // Decimal steps are not exact in binary; a near-whole quotient passes.
      if (std::abs(quotient - std::round(quotient)) > 1e-9 * std::max(1.0, std::abs(quotient)))
        add(out, fmt::format("Invalid number: must be a multiple of {}", bound("multipleOf")));
    }
  }

  const SchemaCheckOptions& options_;
  std::vector<const Json*> resources_;
  std::vector<std::string> path_;
  // Keywords, patterns and references passed without a verdict so far.
  long undecided_ = 0;
  std::size_t steps_left_;
  bool exhausted_ = false;
  // Nesting of looks that ask only whether there is an issue, and whether
  // the innermost one found it.
  int asking_ = 0;
  bool stop_ = false;
  std::size_t issue_bytes_ = 0;
  std::size_t compiles_left_ = kPatternsKept;
};

// ---- Slimming -------------------------------------------------------------

Json slim(const Json& node) {
  if (!node.is_object()) return node;
  const Json* properties = member(node, "properties");
  Json out = Json::object();
  for (const auto& [key, item] : node.items()) {
    if (key == "title" || key == "description" || key == "examples" || key == "$comment" ||
        key == "default" || key == "deprecated" || key == "readOnly" || key == "writeOnly")
      continue;
    if ((key == "properties" || key == "patternProperties" || key == "$defs" ||
         key == "definitions") &&
        item.is_object()) {
      Json map = Json::object();
      for (const auto& [name, below] : item.items()) map[name] = slim(below);
      out[key] = std::move(map);
    } else if ((key == "anyOf" || key == "oneOf" || key == "allOf" || key == "items") &&
               item.is_array()) {
      Json list = Json::array();
      for (const auto& below : item) list.push_back(slim(below));
      out[key] = std::move(list);
    } else if (key == "items" || key == "additionalProperties" || key == "additionalItems" ||
               key == "propertyNames" || key == "not" || key == "if" || key == "then" ||
               key == "else" || key == "contains") {
      out[key] = slim(item);
    } else if (key == "required" && item.is_array()) {
      Json names = Json::array();
      for (const auto& name : item) {
        bool has_default = name.is_string() && properties && properties->is_object() &&
                           properties->contains(name.get_ref<const std::string&>()) &&
                           properties->at(name.get_ref<const std::string&>()).is_object() &&
                           properties->at(name.get_ref<const std::string&>()).contains("default");
        if (!has_default) names.push_back(name);
      }
      out[key] = std::move(names);
    } else {
      out[key] = item;
    }
  }
  return out;
}

}  // namespace

std::vector<SchemaIssue> schema_issues(const Json& schema, const Json& document,
                                       const SchemaCheckOptions& options) {
  std::vector<SchemaIssue> issues;
  Checker(schema, options, std::numeric_limits<std::size_t>::max())
      .check(schema, document, 0, false, nullptr, issues);
  return issues;
}

std::optional<std::vector<SchemaIssue>> schema_issues_within(const Json& schema,
                                                             const Json& document,
                                                             std::size_t steps,
                                                             const SchemaCheckOptions& options) {
  std::vector<SchemaIssue> issues;
  Checker checker(schema, options, steps);
  try {
    checker.check(schema, document, 0, false, nullptr, issues);
  } catch (const std::bad_alloc&) {
    // Given up like a check out of steps; what it held is freed with it.
    return std::nullopt;
  }
  if (checker.exhausted()) return std::nullopt;
  return issues;
}

Json slim_json_schema(const Json& schema) {
  return slim(schema);
}

}  // namespace qm
