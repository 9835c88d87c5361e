#pragma once
// JSON conventions of the manager: untyped documents (`Json`) keep their keys
// sorted; records written for the page (`OrderedJson`) keep their field order.
// Text written out is always valid UTF-8, whatever bytes a log or a terminal gave.

#include <concepts>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// A key given twice in one object of a parsed text: the JSON pointer of the
// object ("" for the top level, "/models/0" for the first element of the top
// object's "models") and the key.
struct DuplicateKey {
  std::string object;
  std::string key;
  bool operator==(const DuplicateKey&) const = default;
};
using DuplicateKeys = std::vector<DuplicateKey>;

struct ParsedJson {
  Json value;
  // In the order the text gives them.
  DuplicateKeys duplicate_keys;
};

// parse_json, also noting where a key was given twice: the document keeps the
// last of the two without a word, and a typed reader that must refuse them
// asks afterwards.
Result<ParsedJson> parse_json_noting_duplicate_keys(std::string_view text);

// A key as a segment of a JSON pointer ("~" and "/" escaped).
std::string json_pointer_segment(std::string_view key);

// JSON5, as OpenClaw reads openclaw.json: comments, trailing commas, unquoted
// keys, single-quoted strings with line continuations and the further escapes,
// hexadecimal numbers, numbers with a leading or trailing decimal point or a
// plus sign. Keys outside ASCII are taken more widely than JSON5's Unicode
// letter classes, so no file OpenClaw accepts is refused for one.
//
// Why a text was refused. Only kNotJson5 means that a JSON5 reader (and so
// OpenClaw) cannot read the text either; everything else may be a file that
// OpenClaw accepts, which a caller must never replace.
enum class Json5Refusal {
  kNotJson5,
  // Valid JSON5 that a JSON document cannot hold as it is: Infinity, NaN or
  // a number too large for a double, a lone surrogate, bytes that are not
  // UTF-8 inside a string, or nesting deeper than kMaxJsonDepth.
  kNotStorable,
};

struct Json5Failure {
  Json5Refusal kind = Json5Refusal::kNotJson5;
  // "JSON5 语法错误 (第 {} 行第 {} 列): {}", "JSON5 值无法保存为 JSON (第 {} 行第
  // {} 列): {}" or "JSON 嵌套超过 256 层" (checked while reading, before any
  // deeper level is built).
  std::string text;
};

struct Json5Document {
  Json value;
  // A rewrite of the file as JSON loses them.
  bool has_comments = false;
};

std::expected<Json5Document, Json5Failure> read_json5(std::string_view text);

// read_json5's value, or its failure text.
Result<Json> parse_json5(std::string_view text);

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

// Copies the members of `from` that `into` lacks, at every depth of objects;
// a member `into` already has keeps its value.
void merge_missing(Json& into, const Json& from);

// A value as the page receives it in an answer or an event: untyped documents
// keep their sorted keys; everything else is written in declaration order
// (records through QM_RECORD or QM_RECORD_ARGS).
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

// The name a record is listed under and its members in declaration order, so
// that the records can be listed with their types for the front end's types
// (see collect_records in base/args.h); part of every record declaration.
#define QM_RECORD_VISIT_MEMBER(member) visit(#member, qm_record.member);

#define QM_RECORD_SHAPE(Type, ...)                                                 \
  constexpr std::string_view qm_record_name(const Type*) {                         \
    return #Type;                                                                  \
  }                                                                                \
  template <class Visit>                                                           \
  void qm_visit_record_members(const Type& qm_record, Visit&& visit) {             \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(QM_RECORD_VISIT_MEMBER, __VA_ARGS__)) \
  }

// Declares how a record is written: its fields in this order, each always
// present (an empty optional as null). Works for both sorted and ordered JSON.
#define QM_RECORD(Type, ...)                                                                  \
  template <class BasicJsonType,                                                              \
            std::enable_if_t<nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0> \
  void to_json(BasicJsonType& nlohmann_json_j, const Type& nlohmann_json_t) {                 \
    nlohmann_json_j = BasicJsonType::object();                                                \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))                  \
  }                                                                                           \
  QM_RECORD_SHAPE(Type, __VA_ARGS__)

namespace qm {

template <class T>
concept AnswerRecord = requires(const T* record) {
  { qm_record_name(record) } -> std::convertible_to<std::string_view>;
};

}  // namespace qm

template <class T>
std::string qm::answer_text(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return to_json_text(value);
  } else {
    OrderedJson json = value;
    return to_json_text(json);
  }
}
