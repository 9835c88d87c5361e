#pragma once
// Reading arguments from an argument object: the page's calls, the plug-in
// operations, and the JSON files the manager reads as records. A value of the
// wrong type is described the way the page's developers know from serde
// ("invalid type: string \"10\", expected u32").
//
// A struct becomes an argument record with one declaration beside it:
//
//   struct CronJobArgs {
//     std::string name;
//     std::string schedule_kind;         // read from "scheduleKind"
//     std::optional<std::string> tz;     // may be absent or null
//   };
//   QM_ARGS(CronJobArgs, name, schedule_kind, tz)
//
// QM_ARGS reads each member under the camelCase form of its name, as the page
// spells parameters; QM_ARGS_VERBATIM reads it under its name as written, for
// records that keep their own key case. std::optional members are optional,
// every other member is required.
//
// A record that travels both ways (the page reads it in an answer and sends it
// back edited, or the manager writes it to a file and reads it again) is
// declared once with QM_RECORD_ARGS instead of QM_RECORD and QM_ARGS:
//
//   QM_RECORD_ARGS(AgentConfig, kCamel, id, name, model)
//
// Its writer and its reader come from the one member list and use the same
// key case (kCamel or kVerbatim): keys in member order, an empty optional
// written as null and read back from null or an absent key.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm {

// What a JSON value is, as a type mismatch names it.
std::string describe_unexpected(const Json& value);

inline std::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
  return fail("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

// Where a value being read sits in the parsed text, so that a record can
// refuse a key of its own that the text gave twice ("duplicate field `id`").
// Without the text's duplicate keys (a document built in memory) nothing is
// refused.
struct JsonPlace {
  const DuplicateKeys* duplicate_keys = nullptr;
  std::string pointer;

  JsonPlace at(std::string_view key) const;
  JsonPlace at(std::size_t index) const;
  // The text gave `key` twice in the object at this place.
  bool repeats(std::string_view key) const;
};

// ArgDecoder<T>::decode(value) reads one argument value. Specialise it for a
// record passed as an argument; a record and a container take the value's
// place as a second argument, `decode(value, place)`, and pass it on.
template <class T>
struct ArgDecoder;

template <class T>
Result<T> decode_arg(const Json& value, const JsonPlace& place) {
  if constexpr (requires { ArgDecoder<T>::decode(value, place); })
    return ArgDecoder<T>::decode(value, place);
  else
    return ArgDecoder<T>::decode(value);
}

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
  }
};

template <>
struct ArgDecoder<bool> {
  static Result<bool> decode(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
  }
};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::same_as<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::same_as<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::same_as<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::same_as<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::same_as<T, std::int32_t>)
    return "i32";
  else if constexpr (std::same_as<T, std::int64_t>)
    return "i64";
}

template <std::integral T>
requires(!std::same_as<T, bool>) struct ArgDecoder<T> {
  static Result<T> decode(const Json& value) {
    constexpr auto name = integer_name<T>();
    if (value.is_number_unsigned()) {
      auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fail("invalid value: integer `{}`, expected {}", n, name);
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      auto n = value.get<std::int64_t>();
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (n > 0 && static_cast<std::uint64_t>(n) >
                        static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return fail("invalid value: integer `{}`, expected {}", n, name);
      return static_cast<T>(n);
    }
    return invalid_type(value, name);
  }
};

template <>
struct ArgDecoder<double> {
  static Result<double> decode(const Json& value) {
    if (!value.is_number()) return invalid_type(value, "f64");
    return value.get<double>();
  }
};

template <class T>
struct ArgDecoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const Json& value, const JsonPlace& place = {}) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
      items.push_back(QM_TRY(decode_arg<T>(value[i], place.at(i))));
    return items;
  }
};

template <class T>
struct ArgDecoder<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> decode(const Json& value, const JsonPlace& place = {}) {
    if (!value.is_object()) return invalid_type(value, "a map");
    std::map<std::string, T> items;
    for (const auto& [key, element] : value.items())
      items.emplace(key, QM_TRY(decode_arg<T>(element, place.at(key))));
    return items;
  }
};

// An untyped document is taken whole, with the document's own keys.
template <>
struct ArgDecoder<Json> {
  static Result<Json> decode(const Json& value) { return value; }
};

// ---- argument records ----------------------------------------------------------

enum class KeyCase { kCamel, kVerbatim };

// "schedule_kind" -> "scheduleKind" for kCamel; unchanged for kVerbatim.
std::string arg_key(std::string_view member, KeyCase key_case);

template <class T>
concept ArgRecord = requires(const T* record) {
  { qm_arg_key_case(record) } -> std::same_as<KeyCase>;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// ---- value types, as the front end's types are written from them ---------------

template <class T>
inline constexpr bool kIsList = false;
template <class T, class A>
inline constexpr bool kIsList<std::vector<T, A>> = true;

template <class T>
inline constexpr bool kIsTextMap = false;
template <class T, class C, class A>
inline constexpr bool kIsTextMap<std::map<std::string, T, C, A>> = true;

// The type of a value the page sends or receives, derived from its C++ type:
// "text", "number", "bool", "json" (any JSON value), "null" (the answer of a
// command that answers nothing), "nullable <T>", "list of <T>", "map of <T>"
// (an object of any keys), "record <Name>" (written with every key) or "open
// record <Name>" (open_record.h: the typed members it holds, and the rest as
// printed). A type read by hand names its listing with `qm_listed_type`.
template <class T>
std::string value_type_name() {
  if constexpr (requires { qm_listed_type(static_cast<const T*>(nullptr)); }) {
    return std::string(qm_listed_type(static_cast<const T*>(nullptr)));
  } else if constexpr (std::is_void_v<T> || std::same_as<T, std::nullptr_t>) {
    return "null";
  } else if constexpr (std::same_as<T, bool>) {
    return "bool";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
    return "text";
  } else if constexpr (std::same_as<T, Json> || std::same_as<T, OrderedJson>) {
    return "json";
  } else if constexpr (kIsOptional<T>) {
    return "nullable " + value_type_name<typename T::value_type>();
  } else if constexpr (kIsList<T>) {
    return "list of " + value_type_name<typename T::value_type>();
  } else if constexpr (kIsTextMap<T>) {
    return "map of " + value_type_name<typename T::mapped_type>();
  } else if constexpr (requires(const T* record) { qm_open_record_keys(record); }) {
    return "open record " + std::string(qm_record_name(static_cast<const T*>(nullptr)));
  } else if constexpr (AnswerRecord<T>) {
    return "record " + std::string(qm_record_name(static_cast<const T*>(nullptr)));
  } else if constexpr (ArgRecord<T>) {
    return "record " + std::string(qm_arg_record_name(static_cast<const T*>(nullptr)));
  } else {
    static_assert(sizeof(T) == 0, "a value the page exchanges needs a listed type");
  }
}

// One key of a record and the type of its value.
struct RecordKey {
  std::string key;
  std::string type;
  bool operator==(const RecordKey&) const = default;
};

// Record name -> its keys with their types, in the order they are written
// (read, for a record the page only sends).
using RecordKeys = std::map<std::string, std::vector<RecordKey>, std::less<>>;

// Adds the records a value of type T carries: T itself when it is a record,
// and every record inside it (members, optionals, lists and maps of records).
// An answer record's keys are taken from its own writer, so they are what the
// page receives; an open record writes only the members it holds, so it names
// its keys itself; a record the page only sends lists the keys it is read by.
template <class T>
struct RecordWalk {
  static void collect(RecordKeys& records) {
    if constexpr (AnswerRecord<T> || ArgRecord<T>) {
      std::string name = [] {
        if constexpr (AnswerRecord<T>)
          return std::string(qm_record_name(static_cast<const T*>(nullptr)));
        else
          return std::string(qm_arg_record_name(static_cast<const T*>(nullptr)));
      }();
      if (records.contains(name)) return;
      T probe{};
      std::vector<std::string> names;
      if constexpr (requires { qm_open_record_keys(&probe); }) {
        names = qm_open_record_keys(&probe);
      } else if constexpr (AnswerRecord<T>) {
        OrderedJson written = probe;
        for (const auto& item : written.items()) names.push_back(item.key());
      }
      std::vector<RecordKey> keys;
      auto add = [&]([[maybe_unused]] std::string_view member_name, const auto& member) {
        using Member = std::decay_t<decltype(member)>;
        if constexpr (AnswerRecord<T>)
          keys.push_back({names.at(keys.size()), value_type_name<Member>()});
        else
          keys.push_back(
              {arg_key(member_name, qm_arg_key_case(&probe)), value_type_name<Member>()});
      };
      if constexpr (AnswerRecord<T>)
        qm_visit_record_members(std::as_const(probe), add);
      else
        qm_visit_arg_members(probe, add);
      records[name] = std::move(keys);
      auto nested = [&](std::string_view, const auto& member) {
        RecordWalk<std::decay_t<decltype(member)>>::collect(records);
      };
      if constexpr (AnswerRecord<T>)
        qm_visit_record_members(std::as_const(probe), nested);
      else
        qm_visit_arg_members(probe, nested);
    }
  }
};
template <class T>
struct RecordWalk<std::optional<T>> : RecordWalk<T> {};
template <class T, class A>
struct RecordWalk<std::vector<T, A>> : RecordWalk<T> {};
template <class K, class T, class C, class A>
struct RecordWalk<std::map<K, T, C, A>> : RecordWalk<T> {};

template <class T>
void collect_records(RecordKeys& records) {
  RecordWalk<T>::collect(records);
}

// One key of an argument object, as the command table lists it.
struct ArgKey {
  std::string key;
  bool required = true;
  // value_type_name of what the key takes; an optional key may also be null.
  std::string type;
};

// The keys of a record in member order.
template <ArgRecord T>
std::vector<ArgKey> record_keys() {
  T probe{};
  std::vector<ArgKey> keys;
  qm_visit_arg_members(probe, [&](std::string_view name, auto& member) {
    using Member = std::decay_t<decltype(member)>;
    keys.push_back(
        {arg_key(name, qm_arg_key_case(&probe)), !kIsOptional<Member>, value_type_name<Member>()});
  });
  return keys;
}

// A record passed as one value: "duplicate field `key`" for a member's key
// given twice, "missing field `key`" for an absent required member, the
// member's own refusal otherwise.
template <ArgRecord T>
struct ArgDecoder<T> {
  static Result<T> decode(const Json& value, const JsonPlace& place = {}) {
    if (!value.is_object()) return invalid_type(value, "a map");
    T record{};
    std::optional<std::string> error;
    qm_visit_arg_members(record, [&](std::string_view name, auto& member) {
      using Member = std::decay_t<decltype(member)>;
      if (error) return;
      auto key = arg_key(name, qm_arg_key_case(&record));
      if (place.repeats(key)) {
        error = "duplicate field `" + key + "`";
        return;
      }
      auto found = value.find(key);
      if constexpr (kIsOptional<Member>) {
        if (found == value.end() || found->is_null()) return;
        auto read = decode_arg<typename Member::value_type>(*found, place.at(key));
        if (read)
          member = std::move(*read);
        else
          error = std::move(read).error();
      } else {
        if (found == value.end()) {
          error = "missing field `" + key + "`";
          return;
        }
        auto read = decode_arg<Member>(*found, place.at(key));
        if (read)
          member = std::move(*read);
        else
          error = std::move(read).error();
      }
    });
    if (error) return fail(std::move(*error));
    return record;
  }
};

// ---- parameters of a call ------------------------------------------------------

// The argument object of one call, with the name its refusals mention.
struct ArgSource {
  const Json& args;
  std::string_view command;
  // The caller sent a raw byte payload instead of an argument object.
  bool bytes_payload = false;
  // Where the call's text gave a key twice (JSON pointers under the argument
  // object); none for arguments built in memory.
  const DuplicateKeys* duplicate_keys = nullptr;

  JsonPlace place_of(std::string_view key) const { return JsonPlace{duplicate_keys}.at(key); }
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// Each parameter lists its keys and adds the records its values carry.
template <class T>
struct Required {
  using Value = T;
  std::string_view key;
  std::vector<ArgKey> keys() const { return {{std::string(key), true, value_type_name<T>()}}; }
  static void records(RecordKeys& records) { collect_records<T>(records); }
};

template <class T>
struct Optional {
  using Value = std::optional<T>;
  std::string_view key;
  std::vector<ArgKey> keys() const {
    return {{std::string(key), false, value_type_name<std::optional<T>>()}};
  }
  static void records(RecordKeys& records) { collect_records<T>(records); }
};

// A record whose members are parameters of their own (keys at the top level).
template <ArgRecord T>
struct Spread {
  using Value = T;
  std::vector<ArgKey> keys() const { return record_keys<T>(); }
  // The members' records; the record itself is no value the page sends.
  static void records(RecordKeys& records) {
    T probe{};
    qm_visit_arg_members(probe, [&](std::string_view, const auto& member) {
      collect_records<std::decay_t<decltype(member)>>(records);
    });
  }
};

template <class T>
constexpr Required<T> arg(std::string_view key) {
  return {key};
}

template <class T>
constexpr Optional<T> opt(std::string_view key) {
  return {key};
}

template <ArgRecord T>
constexpr Spread<T> args() {
  return {};
}

template <class T>
Result<T> read_param(const Required<T>& param, const ArgSource& source) {
  if (source.bytes_payload)
    return fail(invalid_args(param.key, source.command,
                             fmt::format("command {} expected a value for key {} but the IPC call "
                                         "used a bytes payload",
                                         source.command, param.key)));
  auto found = source.args.find(param.key);
  if (!source.args.is_object() || found == source.args.end())
    return fail(
        invalid_args(param.key, source.command,
                     fmt::format("command {} missing required key {}", source.command, param.key)));
  auto value = decode_arg<T>(*found, source.place_of(param.key));
  if (!value) return fail(invalid_args(param.key, source.command, value.error()));
  return std::move(*value);
}

template <class T>
Result<std::optional<T>> read_param(const Optional<T>& param, const ArgSource& source) {
  if (source.bytes_payload || !source.args.is_object()) return std::optional<T>{};
  auto found = source.args.find(param.key);
  if (found == source.args.end() || found->is_null()) return std::optional<T>{};
  auto value = decode_arg<T>(*found, source.place_of(param.key));
  if (!value) return fail(invalid_args(param.key, source.command, value.error()));
  return std::optional<T>(std::move(*value));
}

// Each member read as a parameter of its own, in member order, with the same
// refusals as single parameters, and a member's key given twice refused as in
// a record; the first refusal is the answer.
template <ArgRecord T>
Result<T> read_param(const Spread<T>&, const ArgSource& source) {
  T record{};
  std::optional<std::string> error;
  qm_visit_arg_members(record, [&](std::string_view name, auto& member) {
    using Member = std::decay_t<decltype(member)>;
    if (error) return;
    auto key = arg_key(name, qm_arg_key_case(&record));
    if (JsonPlace{source.duplicate_keys}.repeats(key)) {
      error = invalid_args(key, source.command, fmt::format("duplicate field `{}`", key));
      return;
    }
    auto read = [&] {
      if constexpr (kIsOptional<Member>)
        return read_param(Optional<typename Member::value_type>{key}, source);
      else
        return read_param(Required<Member>{key}, source);
    }();
    if (read)
      member = std::move(*read);
    else
      error = std::move(read).error();
  });
  if (error) return fail(std::move(*error));
  return record;
}

// The record read from a whole argument object (a plug-in operation's).
template <ArgRecord T>
Result<T> read_args(const ArgSource& source) {
  return read_param(Spread<T>{}, source);
}

}  // namespace qm

#define QM_ARGS_VISIT_MEMBER(member) visit(#member, qm_args_record.member);

#define QM_ARGS_DECLARE(Type, key_case, ...)                                     \
  template <class Visit>                                                         \
  void qm_visit_arg_members(Type& qm_args_record, Visit&& visit) {               \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(QM_ARGS_VISIT_MEMBER, __VA_ARGS__)) \
  }                                                                              \
  constexpr ::qm::KeyCase qm_arg_key_case(const Type*) {                         \
    return key_case;                                                             \
  }                                                                              \
  constexpr std::string_view qm_arg_record_name(const Type*) {                   \
    return #Type;                                                                \
  }

// Declares an argument record read by the camelCase forms of its member names.
#define QM_ARGS(Type, ...) QM_ARGS_DECLARE(Type, ::qm::KeyCase::kCamel, __VA_ARGS__)

// Declares an argument record read by its member names as written.
#define QM_ARGS_VERBATIM(Type, ...) QM_ARGS_DECLARE(Type, ::qm::KeyCase::kVerbatim, __VA_ARGS__)

// Declares a record written and read with the same keys: `key_case` is kCamel
// or kVerbatim, applied to the member names both ways.
#define QM_RECORD_ARGS(Type, key_case, ...)                                                   \
  QM_ARGS_DECLARE(Type, ::qm::KeyCase::key_case, __VA_ARGS__)                                 \
  QM_RECORD_SHAPE(Type, __VA_ARGS__)                                                          \
  template <class BasicJsonType,                                                              \
            std::enable_if_t<nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0> \
  void to_json(BasicJsonType& qm_json, const Type& qm_written) {                              \
    qm_json = BasicJsonType::object();                                                        \
    qm_visit_record_members(qm_written, [&](std::string_view name, const auto& member) {      \
      qm_json[::qm::arg_key(name, ::qm::KeyCase::key_case)] = member;                         \
    });                                                                                       \
  }
