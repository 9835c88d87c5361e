#pragma once
// JSON conventions of the manager: untyped documents (`Json`) keep their keys
// sorted; records written for the page (`OrderedJson`) keep their field order.
// Text written out is always valid UTF-8, whatever bytes a log or a terminal gave.

#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qm {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The deepest nesting accepted from outside text: a file, a call, a child's
// output or a peer's answer. Copying, comparing and writing a document recurse
// once a level, so a hostile file nested a hundred thousand levels deep would
// otherwise overflow the stack of whoever touches it.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses outside JSON text. Fails with "JSON 嵌套超过 256 层" for deeper text
// (checked before anything is built) and with the parser's message, without
// the library's "[json.exception...]" tag, for text that is not JSON.
// `callback` is nlohmann's parser callback (null for none).
Result<Json> parse_json(std::string_view text, const Json::parser_callback_t& callback = nullptr);

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD instead of failing.
template <class J>
std::string to_json_text(const J& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Pretty JSON text with two-space indentation, as the manager writes its files.
template <class J>
std::string to_pretty_json_text(const J& value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// A JSON string literal for a text, e.g. an error text sent to the page.
std::string json_string_literal(std::string_view text);

// A value as the page receives it in an answer or an event: untyped documents
// keep their sorted keys; everything else is written in declaration order
// (records through QM_RECORD).
template <class T>
std::string answer_text(const T& value);

}  // namespace qm

// Optional fields are written as null, never left out.
NLOHMANN_JSON_NAMESPACE_BEGIN
template <class T>
struct adl_serializer<std::optional<T>> {
  template <class J>
  static void to_json(J& j, const std::optional<T>& value) {
    if (value) {
      j = *value;
    } else {
      j = nullptr;
    }
  }
  template <class J>
  static void from_json(const J& j, std::optional<T>& value) {
    if (j.is_null()) {
      value.reset();
    } else {
      value = j.template get<T>();
    }
  }
};
NLOHMANN_JSON_NAMESPACE_END

// Declares how a record is written: its fields in this order, each always
// present (an empty optional as null). Works for both sorted and ordered JSON.
#define QM_RECORD(Type, ...)                                                                  \
  template <class BasicJsonType,                                                              \
            std::enable_if_t<nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0> \
  void to_json(BasicJsonType& nlohmann_json_j, const Type& nlohmann_json_t) {                 \
    nlohmann_json_j = BasicJsonType::object();                                                \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))                  \
  }

template <class T>
std::string qm::answer_text(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return to_json_text(value);
  } else {
    OrderedJson json = value;
    return to_json_text(json);
  }
}
