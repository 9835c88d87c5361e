#pragma once
// The order of keys in a user's file. Untyped documents keep their keys
// sorted; a rewrite of a file the user keeps (openclaw.json) puts them back
// where the user had them, so a one-key change stays a one-line difference.

#include <expected>
#include <string_view>

#include "base/json.h"

namespace qm {

struct OrderedJson5Document {
  OrderedJson value;
  bool has_comments = false;
};

// read_json5, keeping the keys of every object in the order the text gives
// them (a repeated key keeps the place of its first occurrence).
std::expected<OrderedJson5Document, Json5Failure> read_json5_ordered(std::string_view text);

// `value` with the members of each object in the order that the same object
// of `order` (found by key path, list items by position) gives them; members
// `order` lacks follow, sorted.
OrderedJson in_order_of(const Json& value, const OrderedJson& order);

}  // namespace qm
