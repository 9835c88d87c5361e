/*
 * Reduces the installed release's JSON schema to a tree of the keys it accepts, and answers
 * whether a path exists in that tree. A question enters at openclaw_schema_has_key and goes to
 * key_tree_for, which tries the tree in memory, then the cache file, then a fresh reduction of the
 * schema; key_tree_has walks the result. Both kept trees are matched by the release's version
 * text, so another version gets its own tree. Where the reduction cannot follow the schema it
 * yields `true`, which accepts whatever lies below.
 */
#include "commands/config/release/config_schema_keys.h"

#include <limits>
#include <mutex>

#include "base/log.h"
#include "commands/config/release/cache_file.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/config/release/release_schema.h"
#include "platform/files.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {
namespace {

// Schemas nest far less deeply; the bound keeps a self-referring one finite.
constexpr int kMaxDepth = 64;

// The releases' schemas reduce in some 25 ms; unions of references can double
// the work at every level, and a schema planted in the cache could make the
// reduction last for hours. The bound stops it within about a second.
constexpr std::size_t kReductionSteps = 5'000'000;

// reduce and merge_tree draw on one step budget, so an instance serves a single reduction. Once
// the budget is spent, reduce returns `true` for whatever is left and the tree is meaningless: ask
// exhausted() before using it.
class Reducer {
 public:
  explicit Reducer(std::size_t steps) : steps_left_(steps) {}

  bool exhausted() const { return exhausted_; }

  Json reduce(const Json& root, const Json& node, int depth) {
    if (!step() || depth > kMaxDepth || node == true) return true;
    if (!node.is_object()) return Json::object();
    if (auto ref = node.find("$ref"); ref != node.end() && ref->is_string()) {
      const auto& text = ref->get_ref<const std::string&>();
      if (text.starts_with("#/")) {
        const Json* target = nullptr;
        try {
          // The pointer syntax has no "#": "#/$defs/a" is looked up as "/$defs/a", from the root
          // and not from the current node.
          Json::json_pointer pointer(text.substr(1));
          if (root.contains(pointer)) target = &root.at(pointer);
        } catch (const Json::exception&) {
          // No pointer (a cache file someone else wrote): as one not at hand.
        }
        if (target) return reduce(root, *target, depth + 1);
      }
      // A reference into a part of the schema that is not at hand: anything goes.
      return true;
    }
    Json tree = Json::object();
    // A leaf still leaves its key behind: {"properties": {"port": {"type": "number"}}} becomes
    // {"port": {}}.
    if (auto properties = node.find("properties");
        properties != node.end() && properties->is_object())
      for (const auto& [key, below] : properties->items())
        merge_tree(tree[key], reduce(root, below, depth + 1));
    if (auto extra = node.find("additionalProperties"); extra != node.end()) {
      if (*extra == true) tree["*"] = true;
      if (extra->is_object()) merge_tree(tree["*"], reduce(root, *extra, depth + 1));
    }
    // The pattern itself is dropped, so a key that does not match it also passes as "*".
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
    // Must stay last: a branch that accepts anything turns the whole tree into `true`, and
    // indexing a boolean by key, as the steps above do, throws.
    for (const char* combination : {"anyOf", "oneOf", "allOf"})
      if (auto branches = node.find(combination); branches != node.end() && branches->is_array())
        for (const auto& branch : *branches) merge_tree(tree, reduce(root, branch, depth + 1));
    return tree;
  }

 private:
  bool step() {
    if (steps_left_ == 0) exhausted_ = true;
    if (exhausted_) return false;
    --steps_left_;
    return true;
  }

  // Makes `into` the union of both trees. `true` absorbs everything, and the null that indexing a
  // new key creates becomes an object even when `from` is empty.
  void merge_tree(Json& into, const Json& from) {
    if (!step() || into == true) return;
    if (from == true) {
      into = true;
      return;
    }
    if (!into.is_object()) into = Json::object();
    for (const auto& [key, below] : from.items()) merge_tree(into[key], below);
  }

  std::size_t steps_left_;
  bool exhausted_ = false;
};

// None when the reduction runs out of steps.
std::optional<Json> key_tree_within(const Json& schema) {
  Reducer reducer(kReductionSteps);
  auto tree = reducer.reduce(schema, schema, 0);
  if (reducer.exhausted()) return std::nullopt;
  return tree;
}

std::filesystem::path cache_file() {
  return shell::cache_dir() / "openclaw-config-keys.json";
}

std::optional<Json> cached_tree(const std::string& version) {
  auto parsed = read_cache_file(cache_file(), kCachedSchemaLimitBytes);
  if (!parsed) return std::nullopt;
  auto& stored = *parsed;
  if (stored.value("version", "") != version) return std::nullopt;
  auto keys = stored.find("keys");
  if (keys == stored.end() || !keys->is_object()) return std::nullopt;
  return *keys;
}

struct KnownTree {
  std::string version;
  Json keys;
};

std::optional<Json> key_tree_for(const std::string& version) {
  static std::mutex mutex;
  static std::optional<KnownTree> known;
  // Held while the schema is learned too, so callers arriving together wait and then find the tree
  // in `known`.
  std::lock_guard lock(mutex);
  if (known && known->version == version) return known->keys;
  auto keys = cached_tree(version);
  if (!keys) {
    // The schema is learned once for both; it says why when it cannot be.
    auto schema = openclaw_config_schema();
    if (!schema) return std::nullopt;
    keys = key_tree_within(*schema);
    if (!keys) {
      // The schema was too costly to reduce, so another one is requested and gets one more try
      // with a full budget.
      schema = relearn_costly_schema(schema);
      if (schema) keys = key_tree_within(*schema);
      if (!keys) return std::nullopt;
    }
    auto& logger = log::get(log::kConfig);
    auto written = write_cache_file(cache_file(), Json{{"version", version}, {"keys", *keys}});
    if (!written) logger.warn("[配置] 保存 OpenClaw 配置结构缓存失败: {}", written.error());
  }
  known = KnownTree{version, *keys};
  return keys;
}

}  // namespace

Json config_key_tree(const Json& schema) {
  // With this budget only kMaxDepth bounds the work, so exhausted() is not asked.
  return Reducer(std::numeric_limits<std::size_t>::max()).reduce(schema, schema, 0);
}

// A key named in the tree wins over "*", and the walk does not come back to "*" if it fails
// further down. With {"a": {"*": {"b": {}}}}, the path a, x, b is found through "*", while a, x, c
// is not. An empty path is always found.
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

// None and false differ: test the optional before reading its value.
std::optional<bool> openclaw_schema_has_key(std::initializer_list<std::string_view> path) {
  auto version = installed_openclaw_version();
  if (!version) return std::nullopt;
  auto keys = key_tree_for(*version);
  if (!keys) return std::nullopt;
  return key_tree_has(*keys, path);
}

}  // namespace qm::commands::config
