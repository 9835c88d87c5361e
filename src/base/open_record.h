#pragma once
// Open records: an object another program printed (OpenClaw's job list, its
// memory status) that the manager passes on to the page as it came, with the
// members the manager or the page reads given their types. Declared once
// beside the record:
//
//   struct CronJob {
//     std::optional<std::string> id;
//     std::optional<bool> enabled;
//     // Every other member, as printed.
//     Json unmodelled = Json::object();
//   };
//   QM_OPEN_RECORD(CronJob, id, enabled)
//
// Each typed member is an optional, read under the camelCase form of its name.
// Reading never refuses an object: a member that is absent stays empty, and a
// value that is null or of another type stays in `unmodelled` with every key
// the record does not name, so a release that changes a member's type still
// reaches the page as it did before. Writing gives the object back: the
// typed members that hold a value and `unmodelled`, keys sorted as an untyped
// document keeps them, so the page receives the text the program printed.
// The front end's types list the typed members' keys (see
// collect_records in base/args.h); `unmodelled` is no key of its own.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/args.h"
#include "base/json.h"

namespace qm {

template <class T>
concept OpenRecord = requires(const T* record) {
  { qm_open_record_keys(record) } -> std::same_as<std::vector<std::string>>;
};

template <OpenRecord T>
struct ArgDecoder<T> {
  static Result<T> decode(const Json& value, const JsonPlace& place = {}) {
    if (!value.is_object()) return invalid_type(value, "a map");
    T record{};
    record.unmodelled = value;
    qm_visit_record_members(record, [&](std::string_view name, auto& member) {
      using Member = std::decay_t<decltype(member)>;
      static_assert(kIsOptional<Member>, "every typed member of an open record is optional");
      auto key = arg_key(name, KeyCase::kCamel);
      auto found = record.unmodelled.find(key);
      if (found == record.unmodelled.end() || found->is_null()) return;
      auto read = decode_arg<typename Member::value_type>(*found, place.at(key));
      if (!read) return;
      member = std::move(*read);
      record.unmodelled.erase(found);
    });
    return record;
  }
};

// A typed member as written back. OpenClaw prints numbers as JavaScript does,
// a whole number without a fraction ("1", never "1.0"), so a floating member
// holding a whole number is written so too.
template <class T>
Json open_record_value(const T& member) {
  if constexpr (std::is_floating_point_v<T>) {
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    if (std::trunc(member) == member && std::fabs(member) < kExactIntegers)
      return static_cast<std::int64_t>(member);
  }
  return member;
}

// The record an answer object holds; anything but an object reads as the
// empty record, which the page treats as the object without those members.
template <OpenRecord T>
T read_open_record(const Json& value) {
  if (!value.is_object()) return T{};
  return *ArgDecoder<T>::decode(value);
}

template <OpenRecord T>
Result<T> read_open_record(Result<Json> answer) {
  if (!answer) return fail(std::move(answer).error());
  return read_open_record<T>(*answer);
}

}  // namespace qm

#define QM_OPEN_RECORD(Type, ...)                                                              \
  template <class Visit>                                                                       \
  void qm_visit_record_members(Type& qm_record,                                                \
                               Visit&& visit){NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(        \
      QM_RECORD_VISIT_MEMBER,                                                                  \
      __VA_ARGS__))} QM_RECORD_SHAPE(Type, __VA_ARGS__) inline std::vector<std::string>        \
  qm_open_record_keys(const Type*) {                                                           \
    std::vector<std::string> keys;                                                             \
    const Type probe{};                                                                        \
    qm_visit_record_members(probe, [&](std::string_view name, const auto&) {                   \
      keys.push_back(::qm::arg_key(name, ::qm::KeyCase::kCamel));                              \
    });                                                                                        \
    return keys;                                                                               \
  }                                                                                            \
  template <class BasicJsonType,                                                               \
            std::enable_if_t<nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0>  \
  void to_json(BasicJsonType& qm_json, const Type& qm_written) {                               \
    ::qm::Json object =                                                                        \
        qm_written.unmodelled.is_object() ? qm_written.unmodelled : ::qm::Json::object();      \
    qm_visit_record_members(qm_written, [&](std::string_view name, const auto& member) {       \
      if (member)                                                                              \
        object[::qm::arg_key(name, ::qm::KeyCase::kCamel)] = ::qm::open_record_value(*member); \
    });                                                                                        \
    qm_json = BasicJsonType(std::move(object));                                                \
  }
