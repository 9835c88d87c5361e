#pragma once
// The one walk down an untyped document to the object an edit writes into.

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::config {

// Words a refusal of object_at: gets the dotted path of the refused step
// ("gateway.auth"), or "" when the document itself is not an object.
using ObjectRefusal = std::function<std::string(std::string_view step)>;

// The wording of the editors: "<step> 配置格式无效", and
// "openclaw.json 配置格式无效" for the document itself.
std::string invalid_config_format(std::string_view step);

// The object at `path` in `document`, made where a step is missing or null.
// A document that is not an object, or a step that holds anything else, is
// refused before anything is changed: replacing it would throw away what the
// user put there. An empty path answers the document itself.
Result<Json*> object_at(Json& document, std::span<const std::string_view> path,
                        const ObjectRefusal& refusal = invalid_config_format);
Result<Json*> object_at(Json& document, std::initializer_list<std::string_view> path,
                        const ObjectRefusal& refusal = invalid_config_format);

}  // namespace qm::commands::config
