#include "commands/config/store/config_includes.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/json_order.h"
#include "base/text.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/environment.h"
#include "platform/system_error.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIncludeKey = "$include";

bool has_include(const Json& value) {
  return value.is_object() && value.contains(kIncludeKey);
}

fs::path normal_path(const fs::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// OpenClaw's test: the folder itself or anything below it.
bool is_within_folder(const fs::path& folder, const fs::path& candidate) {
  auto relative = candidate.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// A folder includes may lie in, as written and with its links followed.
struct IncludeRoot {
  fs::path folder;
  fs::path real;
};

IncludeRoot include_root(const fs::path& folder) {
  std::error_code error;
  auto real = fs::canonical(folder, error);
  return {normal_path(folder), error ? normal_path(folder) : normal_path(real)};
}

// The folder of openclaw.json, then those OPENCLAW_INCLUDE_ROOTS names
// (separated by ':', "~" for the home folder; only absolute ones count).
std::vector<IncludeRoot> include_roots(const fs::path& config_file) {
  std::vector<IncludeRoot> roots = {include_root(config_file.parent_path())};
  auto listed = platform::env_var("OPENCLAW_INCLUDE_ROOTS");
  if (!listed) return roots;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    auto text = std::string(trim(rest.substr(0, colon)));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (text.empty()) continue;
    std::optional<fs::path> folder = fs::path(text);
    if (text == "~" || text.starts_with("~/")) folder = shell::expand_user_path(text);
    if (folder && folder->is_absolute()) roots.push_back(include_root(*folder));
  }
  return roots;
}

// OpenClaw's merge of an include with its neighbours: objects key by key,
// lists joined, any other value replaced.
Json merged_over(Json target, const Json& source) {
  if (target.is_array() && source.is_array()) {
    for (const auto& item : source) target.push_back(item);
    return target;
  }
  if (!target.is_object() || !source.is_object()) return source;
  for (const auto& [key, value] : source.items())
    target[key] = target.contains(key) ? merged_over(std::move(target[key]), value) : value;
  return target;
}

using Pointer = Json::json_pointer;

// Every value of `value`, itself included.
std::size_t value_count(const Json& value) {
  std::size_t count = 0;
  std::vector<const Json*> pending = {&value};
  while (!pending.empty()) {
    const Json* node = pending.back();
    pending.pop_back();
    ++count;
    if (node->is_object() || node->is_array())
      for (const auto& member : *node) pending.push_back(&member);
  }
  return count;
}

// A file an include names: as named (normalised), and with its links followed.
struct IncludedFile {
  fs::path path;
  fs::path real;
};

// An include as a read met it, where its content lands in the document.
struct IncludeOwner {
  Pointer at;
  // One file, no keys beside it.
  bool sole = false;
  // Inside a list, at any depth.
  bool in_list = false;
  std::vector<IncludedFile> files;
};

class IncludeReader {
 public:
  // With `only_key`, the document's top level (openclaw.json's and that of
  // files included there) keeps that key alone.
  explicit IncludeReader(const fs::path& config_file,
                         std::optional<std::string> only_key = std::nullopt)
      : roots_(include_roots(config_file)),
        chain_{normal_path(config_file)},
        only_key_(std::move(only_key)) {}

  // `value`, found in the file at the end of the chain and landing at `at`
  // in the document, with its includes followed.
  Result<Json> resolve(const Json& value, int depth, const Pointer& at = Pointer(),
                       bool in_list = false) {
    if (value.is_array()) {
      Json list = Json::array();
      for (std::size_t index = 0; index < value.size(); ++index)
        list.push_back(QM_TRY(resolve(value[index], depth, at / index, true)));
      return list;
    }
    if (!value.is_object()) return value;
    Json rest = Json::object();
    for (const auto& [key, member] : value.items())
      if (key != kIncludeKey && kept(at, key))
        rest[key] = QM_TRY(resolve(member, depth, at / key, in_list));
    if (!value.contains(kIncludeKey)) return rest;
    const auto& named = value[kIncludeKey];
    Json included = Json::object();
    IncludeOwner owner{.at = at, .sole = false, .in_list = in_list, .files = {}};
    if (named.is_string()) {
      included = QM_TRY(load(named.get<std::string>(), depth, at, in_list, owner.files));
      owner.sole = rest.empty();
    } else if (named.is_array()) {
      for (const auto& item : named) {
        if (!item.is_string())
          return fail("读取 $include 文件失败 ({}): 列表中只能有文件路径", to_json_text(item));
        included =
            merged_over(std::move(included),
                        QM_TRY(load(item.get<std::string>(), depth, at, in_list, owner.files)));
      }
    } else {
      return fail("读取 $include 文件失败 ({}): 应为文件路径或路径列表", to_json_text(named));
    }
    owners_.push_back(std::move(owner));
    if (rest.empty()) return included;
    if (!included.is_object())
      return fail("读取 $include 文件失败 ({}): 旁边另有键时，所含内容必须是对象",
                  to_json_text(named));
    return merged_over(std::move(included), rest);
  }

  // Every include met, the innermost of one place first.
  const std::vector<IncludeOwner>& owners() const { return owners_; }

 private:
  bool kept(const Pointer& at, const std::string& key) const {
    return !only_key_ || !at.empty() || key == *only_key_;
  }

  Result<Json> load(const std::string& include, int depth, const Pointer& at, bool in_list,
                    std::vector<IncludedFile>& files) {
    auto refused = [&](std::string_view why) {
      return fail("读取 $include 文件失败 ({}): {}", include, why);
    };
    if (include.empty() || include.find('\0') != std::string::npos) return refused("路径无效");
    if (++loads_ > kIncludeLoadLimit)
      return refused(fmt::format("一次读取载入包含的文件超过 {} 次，请减少层层包含的文件列表",
                                 kIncludeLoadLimit));
    fs::path named(include);
    auto path = normal_path(named.is_absolute() ? named : chain_.back().parent_path() / named);
    auto within = [&](auto folder_of, const fs::path& candidate) {
      return std::ranges::any_of(roots_, [&](const IncludeRoot& root) {
        return is_within_folder(folder_of(root), candidate);
      });
    };
    if (!within([](const IncludeRoot& root) { return root.folder; }, path))
      return refused("路径超出配置目录");
    std::error_code error;
    auto real = fs::canonical(path, error);
    if (error) return refused(platform::system_error_text(error));
    if (!within([](const IncludeRoot& root) { return root.real; }, normal_path(real)))
      return refused("经链接指向配置目录之外");
    if (std::ranges::find(chain_, path) != chain_.end()) return refused("循环包含");
    if (depth >= kIncludeDepthLimit)
      return refused(fmt::format("嵌套超过 {} 层", kIncludeDepthLimit));
    // A second name of the file could change it from outside the folder.
    auto links = fs::hard_link_count(real, error);
    if (error) return refused(platform::system_error_text(error));
    if (links > 1) return refused("文件另有硬链接");
    auto text = platform::read_file_within(real, kIncludeFileLimitBytes);
    if (!text) return refused(text.error());
    if (!*text) return refused(fmt::format("文件超过 {} 字节", kIncludeFileLimitBytes));
    bytes_ += (*text)->size();
    if (bytes_ > kIncludeReadLimitBytes)
      return refused(fmt::format("一次读取载入包含的文件合计超过 {} 字节", kIncludeReadLimitBytes));
    auto parsed = parse_json5(**text);
    if (!parsed) return refused(parsed.error());
    // A file loaded again and again holds its values in the document as many
    // times over, whatever its bytes.
    values_ += value_count(*parsed);
    if (values_ > kIncludeValueLimit)
      return refused(fmt::format("一次读取的配置合计超过 {} 个值", kIncludeValueLimit));
    files.push_back({path, normal_path(real)});
    chain_.push_back(path);
    auto resolved = resolve(*parsed, depth + 1, at, in_list);
    chain_.pop_back();
    return resolved;
  }

  std::vector<IncludeRoot> roots_;
  std::vector<fs::path> chain_;
  std::optional<std::string> only_key_;
  std::vector<IncludeOwner> owners_;
  std::size_t loads_ = 0;
  std::size_t bytes_ = 0;
  std::size_t values_ = 0;
};

// One read of a document's includes: what it stands for and where each
// include landed, or why it was refused.
struct IncludeRead {
  Result<Json> resolved;
  std::vector<IncludeOwner> owners;
};

// The read a scope on this thread keeps, and of which document.
struct SharedRead {
  Json authored;
  fs::path config_file;
  std::optional<std::string> roots;
  std::shared_ptr<const IncludeRead> read;
};

thread_local int read_scopes = 0;
thread_local std::optional<SharedRead> shared_read;

std::shared_ptr<const IncludeRead> read_includes(const Json& authored,
                                                 const fs::path& config_file) {
  auto roots = platform::env_var("OPENCLAW_INCLUDE_ROOTS");
  if (read_scopes > 0 && shared_read && shared_read->config_file == config_file &&
      shared_read->roots == roots && shared_read->authored == authored)
    return shared_read->read;
  IncludeReader reader(config_file);
  auto resolved = reader.resolve(authored, 0);
  auto read = std::make_shared<IncludeRead>(
      IncludeRead{.resolved = std::move(resolved), .owners = reader.owners()});
  if (read_scopes > 0)
    shared_read = SharedRead{
        .authored = authored, .config_file = config_file, .roots = std::move(roots), .read = read};
  return read;
}

// Where openclaw.json names an include, outermost first; none inside one.
void find_includes(const Json& value, const Pointer& at, std::vector<Pointer>& found) {
  if (has_include(value)) {
    found.push_back(at);
    return;
  }
  if (value.is_object())
    for (const auto& [key, member] : value.items()) find_includes(member, at / key, found);
  else if (value.is_array())
    for (std::size_t index = 0; index < value.size(); ++index)
      find_includes(value[index], at / index, found);
}

bool holds_include(const Json& value) {
  std::vector<Pointer> found;
  find_includes(value, Pointer(), found);
  return !found.empty();
}

std::string section_name(const Pointer& at) {
  if (at.empty()) return "顶层配置";
  std::string name;
  for (auto part = at; !part.empty(); part = part.parent_pointer())
    name = part.back() + (name.empty() ? "" : "." + name);
  return name;
}

// `path` is `prefix` or lies below it.
bool starts_with(const Pointer& path, const Pointer& prefix) {
  const auto whole = path.to_string();
  const auto start = prefix.to_string();
  return whole.starts_with(start) && (whole.size() == start.size() || whole[start.size()] == '/');
}

std::size_t depth_of(Pointer path) {
  std::size_t depth = 0;
  for (; !path.empty(); path = path.parent_pointer()) ++depth;
  return depth;
}

// The key of `path` right below `at`; none for `at` itself.
std::optional<std::string> key_below(const Pointer& at, Pointer path) {
  if (path == at || !starts_with(path, at)) return std::nullopt;
  while (path.parent_pointer() != at) path = path.parent_pointer();
  return path.back();
}

// OpenClaw's list of what a write changes: each key added, removed or
// changed, down to the first value that is no object on either side (a list
// counts whole).
void collect_changes(const Json& base, const Json& next, const Pointer& at,
                     std::vector<Pointer>& changed) {
  if (base == next) return;
  if (!base.is_object() || !next.is_object()) {
    changed.push_back(at);
    return;
  }
  for (const auto& [key, value] : base.items()) {
    if (next.contains(key))
      collect_changes(value, next[key], at / key, changed);
    else
      changed.push_back(at / key);
  }
  for (const auto& [key, value] : next.items())
    if (!base.contains(key)) changed.push_back(at / key);
}

// OpenClaw's projection of a change onto a key openclaw.json writes beside an
// `$include` (`authored`, its value there): what the included files give (in `baseline`, the
// section as read) and the change leaves alone stays theirs, a change is
// written beside them. `ok` is false where the included files would have to
// change; `value` is none for a key the change removes.
struct Projected {
  bool ok = true;
  std::optional<Json> value;
};

Projected project_beside(const Json& authored, const Json* baseline, const Json* next) {
  const Projected refused{.ok = false, .value = std::nullopt};
  if (next && baseline && *next == *baseline) return {.value = std::optional<Json>(authored)};
  if (!next) return holds_include(authored) ? refused : Projected{};
  if (!baseline) return {.value = std::optional<Json>(*next)};
  if (has_include(authored)) return refused;
  if (authored.is_array()) {
    bool own = !holds_include(authored) &&
               (!next->is_array() || (baseline->is_array() && authored.size() == baseline->size()));
    return own ? Projected{.value = std::optional<Json>(*next)} : refused;
  }
  if (!authored.is_object() || !baseline->is_object()) return {.value = std::optional<Json>(*next)};
  if (!next->is_object())
    return holds_include(authored) ? refused : Projected{.value = std::optional<Json>(*next)};
  Json value = authored;
  std::vector<std::string> keys;
  for (const Json* side : {&authored, baseline, next})
    for (const auto& [key, member] : side->items())
      if (std::ranges::find(keys, key) == keys.end()) keys.push_back(key);
  for (const auto& key : keys) {
    const Json* before = baseline->contains(key) ? &(*baseline)[key] : nullptr;
    const Json* after = next->contains(key) ? &(*next)[key] : nullptr;
    if (!authored.contains(key)) {
      if (before && after && *before == *after) continue;
      if (!after || (before && before->is_array() && after->is_array())) return refused;
    }
    auto projected =
        project_beside(authored.contains(key) ? authored[key] : Json::object(), before, after);
    if (!projected.ok) return refused;
    if (projected.value)
      value[key] = std::move(*projected.value);
    else
      value.erase(key);
  }
  return {.value = std::move(value)};
}

// The include that takes the change as 2026.9's `resolveIncludeWriteBoundary`
// picks it; none when no include alone owns every changed path.
const IncludeOwner* owner_of_change(const std::vector<IncludeOwner>& owners,
                                    const std::vector<Pointer>& changed) {
  auto sole = [](const IncludeOwner& owner) { return owner.sole; };
  if (std::ranges::any_of(owners, [](const IncludeOwner& owner) { return owner.at.empty(); }))
    return nullptr;
  const IncludeOwner* best = nullptr;
  for (const auto& owner : owners) {
    if (!owner.sole || owner.in_list) continue;
    // An include around it with keys beside it would merge over the file,
    // and a file that names includes itself cannot take the change.
    bool enclosed_or_holding = std::ranges::any_of(owners, [&](const IncludeOwner& other) {
      if (&other == &owner) return false;
      if (starts_with(owner.at, other.at) && !sole(other)) return true;
      return other.at != owner.at && starts_with(other.at, owner.at);
    });
    if (enclosed_or_holding) continue;
    if (!std::ranges::all_of(changed,
                             [&](const Pointer& path) { return starts_with(path, owner.at); }))
      continue;
    const auto& real = owner.files.front().real;
    bool named_elsewhere = std::ranges::any_of(owners, [&](const IncludeOwner& other) {
      return other.at != owner.at &&
             std::ranges::any_of(other.files,
                                 [&](const IncludedFile& file) { return file.real == real; });
    });
    if (named_elsewhere) continue;
    if (!best || depth_of(owner.at) > depth_of(best->at)) best = &owner;
  }
  return best;
}

// `openclaw config set` writes included files only in the folder of
// openclaw.json, also with their links followed.
bool in_config_folder(const IncludedFile& file, const fs::path& config_file) {
  auto folder = include_root(config_file.parent_path());
  return is_within_folder(folder.folder, file.path) && is_within_folder(folder.real, file.real);
}

}  // namespace

Result<Json> resolve_config_includes(const Json& authored, const fs::path& config_file) {
  if (!holds_include(authored)) return authored;
  auto read = read_includes(authored, config_file);
  // A read no scope keeps is this caller's alone: its document is moved out.
  if (read.use_count() == 1) return std::move(std::const_pointer_cast<IncludeRead>(read)->resolved);
  return read->resolved;
}

IncludeReadScope::IncludeReadScope() {
  ++read_scopes;
}

IncludeReadScope::~IncludeReadScope() {
  if (--read_scopes == 0) shared_read.reset();
}

Result<Json> resolve_config_key(const Json& authored, const fs::path& config_file,
                                const std::string& key) {
  IncludeReader reader(config_file, key);
  return reader.resolve(authored, 0);
}

std::optional<fs::path> included_file_for(const Json& authored, const fs::path& config_file,
                                          const Pointer& at) {
  std::vector<Pointer> found;
  find_includes(authored, Pointer(), found);
  auto outer =
      std::ranges::find_if(found, [&](const Pointer& include) { return starts_with(at, include); });
  if (outer == found.end()) return std::nullopt;
  auto read = read_includes(authored, config_file);
  if (!read->resolved) return std::nullopt;
  // A key below it written beside the `$include` in openclaw.json is
  // openclaw.json's; a key new there goes where the rest of its section goes.
  const auto& written = authored[*outer];
  if (auto key = key_below(*outer, at); key && written.contains(*key)) return std::nullopt;
  const auto* owner = owner_of_change(read->owners, {at});
  if (!owner || !read->resolved->contains(owner->at)) return std::nullopt;
  const auto& file = owner->files.front();
  if (!in_config_folder(file, config_file)) return std::nullopt;
  return file.path;
}

Result<IncludeSplit> split_config_includes(const Json& next, const Json& authored,
                                           const fs::path& config_file) {
  IncludeSplit split{.for_file = next, .writes = {}};
  std::vector<Pointer> found;
  find_includes(authored, Pointer(), found);
  if (found.empty()) return split;
  auto read = read_includes(authored, config_file);
  if (!read->resolved) return fail(read->resolved.error());
  const auto& resolved = *read->resolved;
  for (const auto& at : found) {
    const auto& written = authored[at];
    const auto& stands_for = resolved.at(at);
    const Json* now = next.contains(at) ? &next[at] : nullptr;
    if (now && (*now == stands_for || *now == written)) {
      split.for_file[at] = written;
      continue;
    }
    auto flattened = [&] {
      return fail(
          "保存会把 $include 文件 {} 所含的 {} 展开写入 openclaw.json：请直接修改该文件，"
          "或先移除该 $include",
          to_json_text(written[kIncludeKey]), section_name(at));
    };
    if (!now) return flattened();
    std::vector<Pointer> changed;
    collect_changes(stands_for, *now, at, changed);
    auto beside = [&](const Pointer& path) {
      auto key = key_below(at, path);
      return key && *key != kIncludeKey && written.contains(*key);
    };
    if (std::ranges::all_of(changed, beside)) {
      Json rewritten = written;
      for (const auto& [key, member] : written.items()) {
        if (key == kIncludeKey) continue;
        auto projected =
            project_beside(member, stands_for.contains(key) ? &stands_for[key] : nullptr,
                           now->contains(key) ? &(*now)[key] : nullptr);
        if (!projected.ok) return flattened();
        if (projected.value)
          rewritten[key] = std::move(*projected.value);
        else
          rewritten.erase(key);
      }
      // What the new form stands for must be what the page saved: a key
      // removed beside the `$include` may still come from its files.
      IncludeReader check(config_file);
      if (QM_TRY(check.resolve(rewritten, 0, at)) != *now) return flattened();
      split.for_file[at] = std::move(rewritten);
      continue;
    }
    const auto* owner = owner_of_change(read->owners, changed);
    if (!owner || !next.contains(owner->at)) return flattened();
    const auto& file = owner->files.front();
    if (!in_config_folder(file, config_file))
      return fail(
          "$include 文件 {} 不在配置目录中，无法写入：请直接修改该文件，或把它移到配置目录下",
          file.path.string());
    split.writes.push_back(
        {file.real, next[owner->at], include_root(config_file.parent_path()).real});
    split.for_file[at] = written;
  }
  return split;
}

Result<platform::StagedFile> stage_included_section(const IncludeSplit::IncludedWrite& write) {
  auto order = [&]() -> std::optional<OrderedJson> {
    auto text = platform::read_file_within(write.file, kIncludeFileLimitBytes);
    if (!text || !*text) return std::nullopt;
    auto read = read_json5_ordered(**text);
    if (!read) return std::nullopt;
    return std::move(read->value);
  }();
  auto text = order ? to_pretty_json_text(in_order_of(write.section, *order))
                    : to_pretty_json_text(write.section);
  // What was read of the includes no longer stands, written or not.
  shared_read.reset();
  auto failed = [&](const std::string& error) {
    return fail("写入 $include 文件失败 ({}): {}", write.file.string(), error);
  };
  auto folder = platform::HeldFolder::open_beneath(
      write.root, write.file.parent_path().lexically_relative(write.root));
  if (!folder) return failed(folder.error());
  auto staged = platform::StagedFile::stage_in(*folder, write.file.filename().string(), text,
                                               platform::FileSecrecy::kSecret);
  if (!staged) return failed(staged.error());
  return std::move(*staged);
}

}  // namespace qm::commands::config
