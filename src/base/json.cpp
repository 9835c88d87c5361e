#include "base/json.h"

#include <set>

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
  return std::string(text);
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

Result<ParsedJson> parse_json_noting_duplicate_keys(std::string_view text) {
  struct OpenContainer {
    std::string pointer;
    bool is_object = false;
    std::set<std::string, std::less<>> keys;
    std::string key;        // the member being read
    std::size_t index = 0;  // the element being read
  };
  std::vector<OpenContainer> open;
  ParsedJson parsed;
  auto pointer_of_next_value = [&] {
    if (open.empty()) return std::string();
    const auto& parent = open.back();
    return parent.pointer + "/" +
           (parent.is_object ? json_pointer_segment(parent.key) : std::to_string(parent.index));
  };
  auto value_read = [&] {
    if (!open.empty() && !open.back().is_object) ++open.back().index;
  };
  parsed.value = QM_TRY(parse_json(text, [&](int, Json::parse_event_t event, Json& value) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        open.push_back({.pointer = pointer_of_next_value(),
                        .is_object = event == Json::parse_event_t::object_start});
        break;
      case Json::parse_event_t::key: {
        auto& object = open.back();
        object.key = value.get<std::string>();
        if (!object.keys.insert(object.key).second)
          parsed.duplicate_keys.push_back({object.pointer, object.key});
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        open.pop_back();
        value_read();
        break;
      case Json::parse_event_t::value:
        value_read();
        break;
    }
    return true;
  }));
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
