#include "base/json.h"

#include <utility>

#include "base/text.h"

namespace qm {
namespace {

// The deepest nesting of arrays and objects in the text, counting no further
// than the limit; brackets inside strings don't count.
std::size_t nesting_depth_up_to(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        if (deepest > limit) return deepest;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

std::string without_library_tag(std::string_view text) {
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  // The library quotes the token it stopped at, which may be a string of
  // megabytes.
  return clipped_text(text);
}

}  // namespace

Result<Json> parse_json(std::string_view text, const Json::parser_callback_t& callback) {
  if (nesting_depth_up_to(text, kMaxJsonDepth) > kMaxJsonDepth)
    return fail("JSON 嵌套超过 {} 层", kMaxJsonDepth);
  try {
    return Json::parse(text, callback);
  } catch (const Json::exception& error) {
    return fail(without_library_tag(error.what()));
  }
}

namespace {

// Builds the document as the library's own reader does (the last of two equal
// keys wins) and notes each key the open object already holds. The library's
// callback reader would do the noting too, but after every nested container
// it scans the whole parent, which makes a registry of many entries quadratic.
class DuplicateNotingReader final : public nlohmann::json_sax<Json> {
 public:
  explicit DuplicateNotingReader(ParsedJson& parsed) : parsed_(parsed) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(Json(std::move(value))); }

  bool start_object(std::size_t) override {
    open_.push_back({.container = &put_slot(Json::value_t::object)});
    return true;
  }
  bool key(string_t& key) override {
    auto& object = open_.back();
    auto [member, added] = object.container->get_ref<Json::object_t&>().try_emplace(std::move(key));
    if (!added)
      parsed_.duplicate_keys.push_back({pointer_of_open(open_.size() - 1), member->first});
    object.key = &member->first;
    slot_ = &member->second;
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    open_.push_back({.container = &put_slot(Json::value_t::array)});
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Open {
    Json* container = nullptr;
    // The key of the member being read, held by the object itself.
    const std::string* key = nullptr;
  };

  // Where the next value goes: the top, the end of the open array, or the
  // member whose key came last.
  Json& put_slot(Json value) {
    if (open_.empty()) {
      parsed_.value = std::move(value);
      return parsed_.value;
    }
    auto& parent = *open_.back().container;
    if (parent.is_array()) {
      auto& elements = parent.get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return elements.back();
    }
    *slot_ = std::move(value);
    return *slot_;
  }
  bool put(Json value) {
    put_slot(std::move(value));
    return true;
  }

  // The JSON pointer of the container open at `level`, from the members and
  // elements being read on the way to it.
  std::string pointer_of_open(std::size_t level) const {
    std::string pointer;
    for (std::size_t i = 0; i < level; ++i) {
      pointer += '/';
      const auto& outer = open_[i];
      if (outer.container->is_object())
        pointer += json_pointer_segment(*outer.key);
      else
        pointer += std::to_string(outer.container->size() - 1);
    }
    return pointer;
  }

  ParsedJson& parsed_;
  std::vector<Open> open_;
  Json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

Result<ParsedJson> parse_json_noting_duplicate_keys(std::string_view text) {
  if (nesting_depth_up_to(text, kMaxJsonDepth) > kMaxJsonDepth)
    return fail("JSON 嵌套超过 {} 层", kMaxJsonDepth);
  ParsedJson parsed;
  DuplicateNotingReader reader(parsed);
  if (!Json::sax_parse(text, &reader)) return fail(without_library_tag(reader.error()));
  return parsed;
}

std::string json_pointer_segment(std::string_view key) {
  std::string segment;
  for (char c : key) {
    if (c == '~')
      segment += "~0";
    else if (c == '/')
      segment += "~1";
    else
      segment += c;
  }
  return segment;
}

std::string json_string_literal(std::string_view text) {
  return to_json_text(Json(std::string(text)));
}

void merge_missing(Json& into, const Json& from) {
  for (const auto& [key, value] : from.items()) {
    auto found = into.find(key);
    if (found == into.end())
      into[key] = value;
    else if (found->is_object() && value.is_object())
      merge_missing(*found, value);
  }
}

}  // namespace qm
