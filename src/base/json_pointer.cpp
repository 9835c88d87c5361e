/*
 * Looks values up in a document without throwing for a missing key or another type. The pointers
 * returned lead into the document, so they last only as long as it stays unchanged; the text
 * functions return copies.
 */
#include "base/json_pointer.h"

#include "base/text.h"

namespace qm {

// Takes one segment per round. An empty pointer gives the document itself, "/" the member with the
// empty key, and a path through an array gives null.
const Json* find_value(const Json& document, std::string_view pointer) {
  const Json* current = &document;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    auto end = pointer.find('/');
    auto key = pointer.substr(0, end);
    pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
    if (!current->is_object()) return nullptr;
    auto found = current->find(std::string(key));
    if (found == current->end()) return nullptr;
    current = &*found;
  }
  return current;
}

const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const Json* value = find_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Unlike string_member, treats a blank string as absent.
std::optional<std::string> nonblank_text_at(const Json& document, std::string_view pointer) {
  const Json* value = find_value(document, pointer);
  if (!value || !value->is_string()) return std::nullopt;
  auto text = trim(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace qm
