/*
 * Reduces the JSON schema of the installed OpenClaw to a tree of key names and answers whether a
 * path of keys exists in it. In the tree, true means that anything may follow, an object lists the
 * known keys, "*" covers keys not listed and "[]" covers array items. A lookup takes the tree for
 * the installed version from memory, then from the cache file, then from the schema itself. An
 * empty optional means the question could not be answered, which differs from a plain no.
 */
#include "commands/config/store/config_schema_keys.h"

#include <mutex>

#include "base/log.h"
#include "commands/config/store/config_schema_check.h"
#include "commands/config/store/openclaw_release.h"
#include "platform/files.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {
namespace {

// Schemas nest far less deeply; the bound keeps a self-referring one finite.
constexpr int kMaxDepth = 64;

// Unites two trees in place: a key known to either stays known, and true absorbs whatever it
// meets. {"a": {}} merged with {"a": true, "b": {}} becomes {"a": true, "b": {}}.
void merge_tree(Json& into, const Json& from) {
  if (into == true) return;
  if (from == true) {
    into = true;
    return;
  }
  // A slot just created by into[key] is null; making it an object records the key even when
  // nothing lies below it.
  if (!into.is_object()) into = Json::object();
  for (const auto& [key, below] : from.items()) merge_tree(into[key], below);
}

Json reduce(const Json& root, const Json& node, int depth) {
  // Past the bound the answer is true, so a schema cut short allows keys rather than denying them.
  if (depth > kMaxDepth || node == true) return true;
  if (!node.is_object()) return Json::object();
  if (auto ref = node.find("$ref"); ref != node.end() && ref->is_string()) {
    const auto& text = ref->get_ref<const std::string&>();
    if (text.starts_with("#/")) {
      // Dropping the "#" leaves a JSON pointer: "#/definitions/a" becomes "/definitions/a".
      Json::json_pointer pointer(text.substr(1));
      if (root.contains(pointer)) return reduce(root, root.at(pointer), depth + 1);
    }
    // A reference into a part of the schema that is not at hand: anything goes.
    return true;
  }
  Json tree = Json::object();
  if (auto properties = node.find("properties");
      properties != node.end() && properties->is_object())
    for (const auto& [key, below] : properties->items())
      merge_tree(tree[key], reduce(root, below, depth + 1));
  // False or an absent entry adds no "*" here.
  if (auto extra = node.find("additionalProperties"); extra != node.end()) {
    if (*extra == true) tree["*"] = true;
    if (extra->is_object()) merge_tree(tree["*"], reduce(root, *extra, depth + 1));
  }
  // The patterns are not kept: what they allow is merged under "*", whichever key is asked for.
  if (auto patterns = node.find("patternProperties");
      patterns != node.end() && patterns->is_object())
    for (const auto& [pattern, below] : patterns->items())
      merge_tree(tree["*"], reduce(root, below, depth + 1));
  if (auto items = node.find("items"); items != node.end()) {
    if (items->is_array())
      for (const auto& item : *items) merge_tree(tree["[]"], reduce(root, item, depth + 1));
    else
      merge_tree(tree["[]"], reduce(root, *items, depth + 1));
  }
  // The branches are united, even those of allOf, so one branch naming a key is enough.
  for (const char* combination : {"anyOf", "oneOf", "allOf"})
    if (auto branches = node.find(combination); branches != node.end() && branches->is_array())
      for (const auto& branch : *branches) merge_tree(tree, reduce(root, branch, depth + 1));
  return tree;
}

std::filesystem::path cache_file() {
  return shell::cache_dir() / "openclaw-config-keys.json";
}

std::optional<Json> cached_tree(const std::string& version) {
  auto file = cache_file();
  if (!platform::path_exists(file)) return std::nullopt;
  auto text = platform::read_whole_file(file);
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed) return std::nullopt;
  auto& stored = *parsed;
  if (!stored.is_object() || stored.value("version", "") != version) return std::nullopt;
  auto keys = stored.find("keys");
  if (keys == stored.end() || !keys->is_object()) return std::nullopt;
  return *keys;
}

struct KnownTree {
  std::string version;
  Json keys;
};

// The lock is held through the load, so callers arriving together build the tree once. A failure
// is not remembered, and the next call tries again.
std::optional<Json> key_tree_for(const std::string& version) {
  static std::mutex mutex;
  static std::optional<KnownTree> known;
  std::lock_guard lock(mutex);
  if (known && known->version == version) return known->keys;
  auto keys = cached_tree(version);
  if (!keys) {
    // The schema is learned once for both; it says why when it cannot be.
    auto schema = openclaw_config_schema();
    if (!schema) return std::nullopt;
    keys = config_key_tree(*schema);
    auto& logger = log::get(log::kConfig);
    auto written = platform::write_file_creating_parent(
        cache_file(), to_json_text(Json{{"version", version}, {"keys", *keys}}),
        platform::FileSecrecy::kPlain);
    if (!written) logger.warn("[配置] 保存 OpenClaw 配置结构缓存失败: {}", written.error());
  }
  known = KnownTree{version, *keys};
  return keys;
}

}  // namespace

Json config_key_tree(const Json& schema) {
  return reduce(schema, schema, 0);
}

// An exact key wins over "*", and reaching true accepts the rest of the path. With {"channels":
// {"*": {"token": {}}}}, channels/x/token is found and channels/x/name is not; an empty path is
// always found.
bool key_tree_has(const Json& tree, std::initializer_list<std::string_view> path) {
  const Json* node = &tree;
  for (auto key : path) {
    if (*node == true) return true;
    if (!node->is_object()) return false;
    auto found = node->find(std::string(key));
    if (found == node->end()) found = node->find("*");
    if (found == node->end()) return false;
    node = &*found;
  }
  return true;
}

std::optional<bool> openclaw_schema_has_key(std::initializer_list<std::string_view> path) {
  auto version = installed_openclaw_version();
  if (!version) return std::nullopt;
  auto keys = key_tree_for(*version);
  if (!keys) return std::nullopt;
  return key_tree_has(*keys, path);
}

}  // namespace qm::commands::config
