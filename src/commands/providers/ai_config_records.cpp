/*
 * Decodes the models the page sends to save a provider. Both decoders first demand an object, then
 * read each member through one of three helpers, which differ in what absent and null mean; `cost`
 * is itself decoded as a ModelCostConfig. The first failure ends the decoding, so a half-filled
 * struct is never returned.
 */
#include "commands/providers/ai_config_records.h"

namespace {

using qm::Json;
using qm::JsonPlace;
using qm::Result;
using qm::Status;

// A member that must be there.
template <class T>
Status read_required(const Json& object, const JsonPlace& place, const char* key, T& into) {
  // A parsed object holds one value per key, so a repeated key can be learnt only from `place`,
  // not from `object`.
  if (place.repeats(key)) return qm::fail("duplicate field `{}`", key);
  auto found = object.find(key);
  if (found == object.end()) return qm::fail("missing field `{}`", key);
  into = QM_TRY(qm::decode_arg<T>(*found, place.at(key)));
  return qm::ok();
}

// A member that may be absent or null.
template <class T>
Status read_optional(const Json& object, const JsonPlace& place, const char* key,
                     std::optional<T>& into) {
  if (place.repeats(key)) return qm::fail("duplicate field `{}`", key);
  auto found = object.find(key);
  // Absent and null both leave `into` untouched, so it stays empty in a freshly made struct.
  if (found == object.end() || found->is_null()) return qm::ok();
  into = QM_TRY(qm::decode_arg<T>(*found, place.at(key)));
  return qm::ok();
}

// A member that may be absent (its default stays) but not null.
template <class T>
Status read_defaulted(const Json& object, const JsonPlace& place, const char* key, T& into) {
  if (place.repeats(key)) return qm::fail("duplicate field `{}`", key);
  auto found = object.find(key);
  // Only absence keeps the default; a null goes on to decode_arg like any other value.
  if (found == object.end()) return qm::ok();
  into = QM_TRY(qm::decode_arg<T>(*found, place.at(key)));
  return qm::ok();
}

}  // namespace

// An empty object is a valid price: `{"input": 3}` gives 3 for input and 0 for the other three.
Result<qm::commands::providers::ModelCostConfig>
qm::ArgDecoder<qm::commands::providers::ModelCostConfig>::decode(const Json& value,
                                                                 const JsonPlace& place) {
  if (!value.is_object()) return invalid_type(value, "struct ModelCostConfig");
  commands::providers::ModelCostConfig cost;
  QM_TRY_STATUS(read_defaulted(value, place, "input", cost.input));
  QM_TRY_STATUS(read_defaulted(value, place, "output", cost.output));
  QM_TRY_STATUS(read_defaulted(value, place, "cacheRead", cost.cache_read));
  QM_TRY_STATUS(read_defaulted(value, place, "cacheWrite", cost.cache_write));
  return cost;
}

// Only `id` and `name` are required. Unlike the overview's reading of a stored model, a missing
// name is not taken from the id, and a missing `input` stays an empty list instead of becoming
// "text".
Result<qm::commands::providers::ModelConfig>
qm::ArgDecoder<qm::commands::providers::ModelConfig>::decode(const Json& value,
                                                             const JsonPlace& place) {
  if (!value.is_object()) return invalid_type(value, "struct ModelConfig");
  commands::providers::ModelConfig model;
  QM_TRY_STATUS(read_required(value, place, "id", model.id));
  QM_TRY_STATUS(read_required(value, place, "name", model.name));
  QM_TRY_STATUS(read_optional(value, place, "api", model.api));
  QM_TRY_STATUS(read_defaulted(value, place, "input", model.input));
  QM_TRY_STATUS(read_defaulted(value, place, "managerTags", model.manager_tags));
  QM_TRY_STATUS(read_optional(value, place, "contextWindow", model.context_window));
  QM_TRY_STATUS(read_optional(value, place, "maxTokens", model.max_tokens));
  QM_TRY_STATUS(read_optional(value, place, "reasoning", model.reasoning));
  QM_TRY_STATUS(read_optional(value, place, "cost", model.cost));
  return model;
}
