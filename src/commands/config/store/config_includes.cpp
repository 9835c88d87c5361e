#include "commands/config/store/config_includes.h"

#include <algorithm>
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

class IncludeReader {
 public:
  explicit IncludeReader(const fs::path& config_file)
      : roots_(include_roots(config_file)), chain_{normal_path(config_file)} {}

  // `value`, found in the file at the end of the chain, with its includes
  // followed.
  Result<Json> resolve(const Json& value, int depth) {
    if (value.is_array()) {
      Json list = Json::array();
      for (const auto& item : value) list.push_back(QM_TRY(resolve(item, depth)));
      return list;
    }
    if (!value.is_object()) return value;
    Json rest = Json::object();
    for (const auto& [key, member] : value.items())
      if (key != kIncludeKey) rest[key] = QM_TRY(resolve(member, depth));
    if (!value.contains(kIncludeKey)) return rest;
    const auto& named = value[kIncludeKey];
    Json included = Json::object();
    if (named.is_string()) {
      included = QM_TRY(load(named.get<std::string>(), depth));
    } else if (named.is_array()) {
      for (const auto& item : named) {
        if (!item.is_string())
          return fail("读取 $include 文件失败 ({}): 列表中只能有文件路径", to_json_text(item));
        included = merged_over(std::move(included), QM_TRY(load(item.get<std::string>(), depth)));
      }
    } else {
      return fail("读取 $include 文件失败 ({}): 应为文件路径或路径列表", to_json_text(named));
    }
    if (rest.empty()) return included;
    if (!included.is_object())
      return fail("读取 $include 文件失败 ({}): 旁边另有键时，所含内容必须是对象",
                  to_json_text(named));
    return merged_over(std::move(included), rest);
  }

 private:
  Result<Json> load(const std::string& include, int depth) {
    auto refused = [&](std::string_view why) {
      return fail("读取 $include 文件失败 ({}): {}", include, why);
    };
    if (include.empty() || include.find('\0') != std::string::npos) return refused("路径无效");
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
    auto parsed = parse_json5(**text);
    if (!parsed) return refused(parsed.error());
    chain_.push_back(path);
    auto resolved = resolve(*parsed, depth + 1);
    chain_.pop_back();
    return resolved;
  }

  std::vector<IncludeRoot> roots_;
  std::vector<fs::path> chain_;
};

// Where openclaw.json names an include, outermost first; none inside one.
void find_includes(const Json& value, const Json::json_pointer& at,
                   std::vector<Json::json_pointer>& found) {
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

std::string section_name(const Json::json_pointer& at) {
  if (at.empty()) return "openclaw.json";
  std::string name;
  for (auto part = at; !part.empty(); part = part.parent_pointer())
    name = part.back() + (name.empty() ? "" : "." + name);
  return name;
}

// The file a changed section goes into, as `openclaw config set` writes it:
// a top-level section that is one include alone, of a file in the folder of
// openclaw.json (also with its links followed).
std::optional<fs::path> section_file(const Json::json_pointer& at, const Json& authored,
                                     const fs::path& config_file) {
  if (at.empty() || !at.parent_pointer().empty() || authored.size() != 1 ||
      !authored[kIncludeKey].is_string())
    return std::nullopt;
  fs::path named(authored[kIncludeKey].get<std::string>());
  auto folder = include_root(config_file.parent_path());
  auto path = normal_path(named.is_absolute() ? named : folder.folder / named);
  if (!is_within_folder(folder.folder, path)) return std::nullopt;
  std::error_code error;
  auto real = fs::canonical(path, error);
  if (error || !is_within_folder(folder.real, normal_path(real))) return std::nullopt;
  return real;
}

}  // namespace

Result<Json> resolve_config_includes(const Json& authored, const fs::path& config_file) {
  std::vector<Json::json_pointer> found;
  find_includes(authored, Json::json_pointer(), found);
  if (found.empty()) return authored;
  IncludeReader reader(config_file);
  return reader.resolve(authored, 0);
}

Result<IncludeSplit> split_config_includes(const Json& next, const Json& authored,
                                           const fs::path& config_file) {
  IncludeSplit split{.for_file = next, .for_check = next, .writes = {}};
  std::vector<Json::json_pointer> found;
  find_includes(authored, Json::json_pointer(), found);
  for (const auto& at : found) {
    const auto& written = authored[at];
    IncludeReader reader(config_file);
    auto stands_for = QM_TRY(reader.resolve(written, 0));
    const Json* now = next.contains(at) ? &next[at] : nullptr;
    if (now && (*now == stands_for || *now == written)) {
      split.for_file[at] = written;
      split.for_check[at] = written;
      continue;
    }
    auto file = section_file(at, written, config_file);
    if (!now || !file)
      return fail("{} 来自 $include 文件 {}，请在该文件中修改", section_name(at),
                  to_json_text(written[kIncludeKey]));
    split.writes.push_back({*file, *now});
    split.for_file[at] = written;
  }
  return split;
}

Status write_included_section(const IncludeSplit::IncludedWrite& write) {
  auto order = [&]() -> std::optional<OrderedJson> {
    auto text = platform::read_file_within(write.file, kIncludeFileLimitBytes);
    if (!text || !*text) return std::nullopt;
    auto read = read_json5_ordered(**text);
    if (!read) return std::nullopt;
    return std::move(read->value);
  }();
  auto text = order ? to_pretty_json_text(in_order_of(write.section, *order))
                    : to_pretty_json_text(write.section);
  auto written = platform::write_file_atomically(write.file, text, platform::FileSecrecy::kSecret);
  if (!written)
    return fail("写入 $include 文件失败 ({}): {}", write.file.string(), written.error());
  return ok();
}

}  // namespace qm::commands::config
