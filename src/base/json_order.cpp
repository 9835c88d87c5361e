/*
 * Rebuilds a sorted document as an ordered one, walking it side by side with a model that lends
 * only its key order. Values come from the document alone, so a key found only in the model is
 * dropped. Where the two differ in shape, the keys stay sorted.
 */
#include "base/json_order.h"

#include <cstdint>

namespace qm {
namespace {

OrderedJson ordered(const Json& value, const OrderedJson* order) {
  if (value.is_object()) {
    OrderedJson out = OrderedJson::object();
    if (order && order->is_object())
      for (const auto& [key, below] : order->items())
        if (auto found = value.find(key); found != value.end()) out[key] = ordered(*found, &below);
    // Members the model lacks come last: keys a, b, c against a model with c, a give c, a, b.
    for (const auto& [key, below] : value.items())
      if (!out.contains(key)) out[key] = ordered(below, nullptr);
    return out;
  }
  if (value.is_array()) {
    OrderedJson out = OrderedJson::array();
    bool paired = order && order->is_array();
    for (std::size_t i = 0; i < value.size(); ++i)
      out.push_back(ordered(value[i], paired && i < order->size() ? &(*order)[i] : nullptr));
    return out;
  }
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    default:
      return nullptr;
  }
}

}  // namespace

OrderedJson in_order_of(const Json& value, const OrderedJson& order) {
  return ordered(value, &order);
}

}  // namespace qm
