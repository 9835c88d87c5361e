/*
 * Walks the path twice: a read-only pass that may refuse, then a pass that creates what is
 * missing. The pointer answered points into the caller's document, so it is usable only while that
 * object stays in place.
 */
#include "commands/config/store/object_at.h"

#include <fmt/format.h>

namespace qm::commands::config {

std::string invalid_config_format(std::string_view step) {
  return fmt::format("{} 配置格式无效", step.empty() ? std::string_view("openclaw.json") : step);
}

Result<Json*> object_at(Json& document, std::span<const std::string_view> path,
                        const ObjectRefusal& refusal) {
  if (!document.is_object()) return fail(refusal(""));
  // Checked to the end first, so that a refusal leaves no half-made path.
  std::string step;
  const Json* node = &document;
  for (auto key : path) {
    if (!step.empty()) step += '.';
    step += key;
    // Nothing below a missing step can be refused: with {"gateway":null} and the path gateway,
    // auth, the check stops here at auth.
    if (!node) break;
    auto found = node->find(std::string(key));
    if (found == node->end() || found->is_null()) {
      node = nullptr;
      continue;
    }
    if (!found->is_object()) return fail(refusal(step));
    node = &*found;
  }
  Json* object = &document;
  for (auto key : path) {
    // Indexing inserts null for an absent key, so absent and null steps both become objects.
    Json& child = (*object)[std::string(key)];
    if (child.is_null()) child = Json::object();
    object = &child;
  }
  return object;
}

Result<Json*> object_at(Json& document, std::initializer_list<std::string_view> path,
                        const ObjectRefusal& refusal) {
  return object_at(document, std::span(path.begin(), path.size()), refusal);
}

}  // namespace qm::commands::config
