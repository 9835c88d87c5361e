/*
 * Supplies the texts and lookups behind argument decoding: the wording of type mismatches and
 * refusals, the key a member is read from, and the path by which a record finds keys given twice.
 */
#include "base/args.h"

#include <algorithm>

namespace qm {

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    // Unsigned values have a case of their own because those above the int64 range would not
    // survive the signed read.
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      return fmt::format("string {}", json_string_literal(value.get_ref<const std::string&>()));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

JsonPlace JsonPlace::at(std::string_view key) const {
  // Most texts give no key twice; their places are never spelled out.
  if (!duplicate_keys || duplicate_keys->empty()) return {};
  return {duplicate_keys, pointer + "/" + json_pointer_segment(key)};
}

// From the root, at("jobs") and then at(2) give "/jobs/2".
JsonPlace JsonPlace::at(std::size_t index) const {
  if (!duplicate_keys || duplicate_keys->empty()) return {};
  return {duplicate_keys, pointer + "/" + std::to_string(index)};
}

bool JsonPlace::repeats(std::string_view key) const {
  if (!duplicate_keys) return false;
  return std::ranges::any_of(*duplicate_keys, [&](const DuplicateKey& duplicate) {
    // Both parts must match, so the same key repeated in another object does not count.
    return duplicate.object == pointer && duplicate.key == key;
  });
}

std::string arg_key(std::string_view member, KeyCase key_case) {
  if (key_case == KeyCase::kVerbatim) return std::string(member);
  std::string key;
  key.reserve(member.size());
  bool upper = false;
  for (char c : member) {
    // An underscore is dropped and raises the next letter, but a leading one stays: "_id" remains
    // "_id", "a__b" becomes "aB", and "step_2x" becomes "step2x" because the digit uses up the
    // flag.
    if (c == '_' && !key.empty()) {
      upper = true;
      continue;
    }
    key += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return key;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}  // namespace qm
