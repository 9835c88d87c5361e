/*
 * Lists, reads and writes the memory files in the folders of the configured agents. Reads and
 * writes by path first go through resolve_memory_file_path, which compares canonical paths with
 * the canonical workspace folders, and only then touch the file. Reading by kind needs no such
 * test, because the kind only picks a fixed file name in the default workspace. The overview walks
 * each `memory` folder and puts links to the same containment test; an entry that fails is logged
 * and skipped, while a configuration that cannot be loaded fails the whole call. The workspace
 * list is built anew from the configuration on each call.
 */
#include "commands/memory/memory_workspace.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/file_lock/file_lock.h"
#include "commands/config/store/agent_roster.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_includes.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "utils/shell/locations.h"

namespace qm::commands::memory {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutsideWorkspaces = "仅允许读取已配置 workspace 中的 Memory 文件";
// Notes deeper than three folders below `memory` are not listed.
constexpr int kDeepestNoteFolder = 3;

// The prefix tests below look for '/' only, so a Windows path such as `C:\ws\memory` is compared
// as `C:/ws/memory`. The text serves comparison and display, not opening files.
std::string to_slash_path(const fs::path& path) {
  auto text = path_text(path);
  std::ranges::replace(text, '\\', '/');
  return text;
}

// The agent "main" wins wherever it stands in the list, else the first entry. The list must not be
// empty, and the answer is a reference into it, so it must outlive the use.
const AgentWorkspace& pick_default(const std::vector<AgentWorkspace>& workspaces) {
  auto main = std::ranges::find(workspaces, std::string("main"), &AgentWorkspace::agent_id);
  return main != workspaces.end() ? *main : workspaces.front();
}

// The kind is matched exactly, so a caller with page input lower-cases it first. For "dreams" the
// upper-case name wins if it exists; otherwise dreams.md is answered whether or not it is there,
// which makes it the path shown for a missing journal.
Result<fs::path> memory_file_for_kind(const fs::path& folder, std::string_view kind) {
  if (kind == "memory") return folder / "MEMORY.md";
  if (kind == "dreams") {
    auto upper = folder / "DREAMS.md";
    return platform::path_exists(upper) ? upper : folder / "dreams.md";
  }
  return fail("仅支持 memory 或 dreams");
}

// The folder in canonical form, links resolved as far as it exists.
fs::path canonical_folder(const fs::path& folder) {
  // weakly_canonical also takes a folder that does not exist yet: it resolves the existing front
  // part and appends the rest. If even that fails, the lexical form still gives a root to compare
  // with.
  std::error_code error;
  auto resolved = fs::weakly_canonical(folder, error);
  return error ? folder.lexically_normal() : resolved;
}

bool within_any(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::ranges::any_of(roots,
                             [&](const fs::path& root) { return path_is_within(path, root); });
}

// The entry at the path itself (a link counts, whatever it points at).
bool entry_exists(const fs::path& path) {
  // symlink_status looks at the link and not its target, so a dangling link counts as existing and
  // resolve_memory_file_path does not take it for a new file.
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// With root "/ws/" the prefix becomes "/ws", so "/ws/memory/a.md" gives "memory/a.md". "/ws2/a.md"
// also starts with "/ws" but has no '/' after it, and comes back whole like any file outside the
// root.
std::string relative_to(const fs::path& file, const fs::path& root) {
  auto text = to_slash_path(file);
  auto prefix = to_slash_path(root);
  while (prefix.size() > 1 && prefix.ends_with('/')) prefix.pop_back();
  if (text.size() > prefix.size() + 1 && text.starts_with(prefix) && text[prefix.size()] == '/')
    return text.substr(prefix.size() + 1);
  return text;
}

// The name goes into a JSON answer, which must be UTF-8, so a name in other bytes is shown as the
// fallback.
std::string file_name(const fs::path& file, std::string_view fallback) {
  auto name = file.filename().native();
  return is_valid_utf8(name) ? name : std::string(fallback);
}

// The root files are listed even when missing, so unlike for the notes found by the walk, `exists`
// is looked up here.
MemoryFileEntry top_entry(const AgentWorkspace& workspace, const fs::path& file,
                          std::string relative, std::string_view fallback_name) {
  return {.agent_id = workspace.agent_id,
          .agent_name = workspace.agent_name,
          .category = "root",
          .exists = platform::path_exists(file),
          .name = file_name(file, fallback_name),
          .path = path_text(file),
          .relative_path = std::move(relative),
          .workspace_path = path_text(workspace.folder)};
}

spdlog::logger& logger() {
  return log::get(log::kMemory);
}

// One entry that cannot be walked safely is named in the log and passed over:
// it must not hide every other note and workspace.
void pass_over(const fs::path& entry, std::string_view why) {
  logger().warn("[Memory] 跳过 {}: {}", path_text(entry), why);
}

enum class NoteEntry { kNothing, kFolder, kFile };

// What an entry of a memory folder is. A link is followed only when its real
// path lies in one of the workspaces, so a link such as `memory/root -> /`
// leads nowhere; a link that cannot be resolved (dangling, a loop) fails, as
// does an entry whose metadata cannot be read.
Result<NoteEntry> note_entry(const fs::path& entry, const std::vector<fs::path>& real_roots) {
  std::error_code error;
  auto status = fs::symlink_status(entry, error);
  if (error) {
    // A workspace without a `memory` folder, or a file deleted since the folder was listed, is
    // ordinary and must not end up as a warning in the log.
    if (error == std::errc::no_such_file_or_directory) return NoteEntry::kNothing;
    return fail("读取目录项失败: {}", error.message());
  }
  if (fs::is_symlink(status)) {
    auto real = fs::canonical(entry, error);
    if (error) return fail("读取目录项失败: {}", error.message());
    // `real` is canonical, so the roots must be canonical too; against a root that is itself a
    // link, its own files would be refused.
    if (!within_any(real, real_roots)) return fail(std::string(kOutsideWorkspaces));
    status = fs::status(real, error);
    if (error) return fail("读取目录项失败: {}", error.message());
  }
  return fs::is_directory(status) ? NoteEntry::kFolder : NoteEntry::kFile;
}

void list_memory_dir_files(const AgentWorkspace& workspace, const fs::path& folder, int depth,
                           const std::vector<fs::path>& real_roots,
                           std::vector<MemoryFileEntry>& found) {
  // `memory` itself has depth 0, so notes in memory/a/b/c are listed and those in memory/a/b/c/d
  // are not. The limit also ends the walk when a link leads back to a folder above it, which
  // note_entry permits inside a workspace.
  if (depth > kDeepestNoteFolder) return;
  auto entries = platform::list_folder(folder);
  if (!entries) return pass_over(folder, fmt::format("读取目录失败: {}", entries.error()));
  for (const auto& entry : *entries) {
    auto kind = note_entry(entry, real_roots);
    if (!kind) {
      pass_over(entry, kind.error());
      continue;
    }
    if (*kind == NoteEntry::kFolder) {
      list_memory_dir_files(workspace, entry, depth + 1, real_roots, found);
      continue;
    }
    if (*kind != NoteEntry::kFile || entry.extension() != ".md") continue;
    auto relative = relative_to(entry, workspace.folder);
    // Members are initialized in the order written, so `category` reads `relative` before
    // `relative_path` moves it away. Keep the two in this order.
    found.push_back(
        {.agent_id = workspace.agent_id,
         .agent_name = workspace.agent_name,
         .category = relative.find("dreaming/") != std::string::npos ? "dreaming" : "memory",
         .exists = true,
         .name = file_name(entry, "unknown"),
         .path = path_text(entry),
         .relative_path = std::move(relative),
         .workspace_path = path_text(workspace.folder)});
  }
}

// The dreaming settings of memory-core, as OpenClaw reads them; anything
// unreadable counts as not set.
MemoryDreamingSettings read_dreaming_settings() {
  MemoryDreamingSettings settings;
  auto document = config::read_config_as_openclaw_reads();
  if (!document) return settings;
  auto at = Json::json_pointer("/plugins/entries/memory-core/config/dreaming");
  // at() throws for a missing path, so contains() has to come first. Below, each setting is
  // checked by itself: one of the wrong type keeps its default (false, or an empty text) without
  // losing the other.
  if (!document->contains(at) || !document->at(at).is_object()) return settings;
  const Json& dreaming = document->at(at);
  if (auto enabled = dreaming.find("enabled"); enabled != dreaming.end() && enabled->is_boolean())
    settings.enabled = enabled->get<bool>();
  if (auto frequency = dreaming.find("frequency");
      frequency != dreaming.end() && frequency->is_string())
    settings.frequency = frequency->get<std::string>();
  return settings;
}

// The file's text, read without following a link at its name; a file that
// is not UTF-8 is refused like an unreadable one.
Result<std::string> read_text_file(const fs::path& file) {
  // The lambda gives QM_TRY a function of its own to return from, so that failures to open,
  // measure and read all reach the one message below.
  auto read = [&]() -> Result<std::string> {
    auto opened = QM_TRY(platform::ReadableFile::open(file));
    auto size = QM_TRY(opened.size());
    return opened.read_at(0, static_cast<std::size_t>(size));
  }();
  if (!read) return fail("读取文件失败: {}", read.error());
  if (!is_valid_utf8(*read)) return fail("读取文件失败: stream did not contain valid UTF-8");
  return std::move(*read);
}

}  // namespace

// On success the list has at least one entry: an empty roster is replaced by the agent "main" in
// the default folder. A configuration that cannot be loaded is an error and does not lead to that
// fallback.
Result<std::vector<AgentWorkspace>> list_agent_workspaces() {
  auto document = QM_TRY(config::load_openclaw_config());
  std::vector<AgentWorkspace> workspaces;
  for (auto& agent : config::read_agent_roster(document))
    workspaces.push_back({std::move(agent.id), std::move(agent.name), fs::path(agent.workspace)});
  if (workspaces.empty())
    workspaces.push_back({"main", "主智能体", config::default_workspace_dir()});
  return workspaces;
}

Result<AgentWorkspace> default_memory_workspace() {
  auto workspaces = QM_TRY(list_agent_workspaces());
  if (workspaces.empty()) return fail("未找到可用的 workspace");
  // pick_default refers into the local list; returning by value copies the entry before the list
  // is destroyed.
  return pick_default(workspaces);
}

// Compares text only, so both paths must already be normalized: "/ws/../x" would count as within
// "/ws". Root "/ws" holds "/ws" itself and "/ws/a.md" but not "/ws-old/a.md", thanks to the '/'
// required after the prefix. Root "/" shrinks to an empty prefix and holds every absolute path.
bool path_is_within(const fs::path& path, const fs::path& root) {
  auto text = to_slash_path(path);
  auto prefix = to_slash_path(root);
  while (prefix.ends_with('/')) prefix.pop_back();
  return text == prefix ||
         (text.starts_with(prefix) && text.size() > prefix.size() && text[prefix.size()] == '/');
}

// An existing file is answered by its canonical path, a new one by the normalized requested path
// with `exists` false. The path has to pass twice: as written, then with its links resolved.
Result<ResolvedMemoryPath> resolve_memory_file_path(std::string_view input) {
  auto text = trim(input);
  if (text.empty()) return fail("文件路径不能为空");
  auto workspaces = QM_TRY(list_agent_workspaces());
  if (workspaces.empty()) return fail("未找到可用的 workspace");
  fs::path requested(text);
  // A relative path counts from the default workspace, so "memory/a.md" means that file in the
  // folder of "main" when there is such an agent.
  if (!requested.is_absolute()) requested = pick_default(workspaces).folder / requested;
  // Folding ".." must come before the containment test: "/ws/memory/../../etc/x" turns into
  // "/etc/x" and is refused, though its text began with "/ws/".
  requested = requested.lexically_normal();

  std::vector<fs::path> roots;
  for (const auto& workspace : workspaces) roots.push_back(workspace.folder.lexically_normal());
  std::vector<fs::path> real_roots;
  for (const auto& workspace : workspaces) real_roots.push_back(canonical_folder(workspace.folder));
  // A workspace folder may itself be a link: the canonical path this code
  // answers for one of its files lies within the canonical folder only.
  if (!within_any(requested, roots) && !within_any(requested, real_roots))
    return fail(std::string(kOutsideWorkspaces));
  // The same test on canonical forms: a link on the way (or at the file)
  // must not lead out of every workspace.

  if (entry_exists(requested)) {
    std::error_code error;
    auto real = fs::canonical(requested, error);
    if (error) {
      // A dangling link: where it would lead still decides the answer.
      std::error_code ignored;
      // Both outcomes are failures; this only picks the message. A target outside the workspaces
      // gets the refusal, any other the error that canonical() reported.
      auto target = fs::read_symlink(requested, ignored);
      if (!ignored) {
        // A relative link target counts from the link's own folder, not from the process's working
        // directory.
        if (target.is_relative()) target = requested.parent_path() / target;
        target = fs::weakly_canonical(target, ignored);
        if (!ignored && !within_any(target, real_roots))
          return fail(std::string(kOutsideWorkspaces));
      }
      return fail("读取文件失败: {}", error.message());
    }
    if (!within_any(real, real_roots)) return fail(std::string(kOutsideWorkspaces));
    // Answering the resolved path lets a link to another workspace file be read at all, since
    // read_text_file does not follow a link at the file's name.
    return ResolvedMemoryPath{real, true};
  }
  auto parent = requested.parent_path();
  fs::path rest;
  auto last = requested.filename();
  // Climbs to the nearest existing folder, because only that can be made canonical, and gathers
  // the missing ones in `rest`. For /ws/memory/a/b/n.md with only /ws/memory present, `parent`
  // ends there, `rest` holds a/b and `last` is n.md.
  while (!parent.empty() && !platform::path_exists(parent)) {
    rest = parent.filename() / rest;
    auto up = parent.parent_path();
    // The top folder is its own parent; without this stop the loop would never end if even that
    // were missing.
    if (up == parent) break;
    parent = up;
  }
  if (parent.empty() || !platform::path_exists(parent)) return fail("文件路径无效");
  std::error_code error;
  auto real_parent = fs::canonical(parent, error);
  if (error) return fail("解析路径失败: {}", error.message());
  auto candidate = (real_parent / rest / last).lexically_normal();
  // The candidate serves this test only: it shows where the new file would really land once links
  // among the existing folders are resolved.
  if (!within_any(candidate, real_roots)) return fail(std::string(kOutsideWorkspaces));
  return ResolvedMemoryPath{requested, false};
}

Result<MemoryWorkspaceOverview> get_memory_workspace_overview() {
  config::IncludeReadScope one_read;
  MemoryWorkspaceOverview overview;
  overview.dreaming = read_dreaming_settings();
  overview.workspace.config_dir = path_text(shell::openclaw_state_dir());
  auto workspaces = QM_TRY(list_agent_workspaces());
  // The roots of all workspaces are gathered before the first walk, since a link in one workspace
  // may lead into another.
  std::vector<fs::path> real_roots;
  for (const auto& workspace : workspaces) real_roots.push_back(canonical_folder(workspace.folder));
  for (const auto& workspace : workspaces) {
    MemoryWorkspaceEntry entry{.agent_id = workspace.agent_id,
                               .agent_name = workspace.agent_name,
                               .memory_dir = path_text(workspace.folder / "memory"),
                               .workspace_path = path_text(workspace.folder)};
    auto memory_file = QM_TRY(memory_file_for_kind(workspace.folder, "memory"));
    auto journal = QM_TRY(memory_file_for_kind(workspace.folder, "dreams"));
    entry.files.push_back(top_entry(workspace, memory_file, "MEMORY.md", "MEMORY.md"));
    entry.files.push_back(
        top_entry(workspace, journal, relative_to(journal, workspace.folder), "dreams.md"));
    auto notes = workspace.folder / "memory";
    // `memory` may itself be a link, so it passes the same test as the entries below it before it
    // is listed. If it is missing, neither branch runs and the workspace shows just its two root
    // files.
    if (auto kind = note_entry(notes, real_roots); !kind)
      pass_over(notes, kind.error());
    else if (*kind == NoteEntry::kFolder)
      list_memory_dir_files(workspace, notes, 0, real_roots, entry.files);
    // The copy for the combined list has to be made before the next statement moves `entry` away.
    std::ranges::copy(entry.files, std::back_inserter(overview.workspace.files));
    overview.workspaces.push_back(std::move(entry));
  }
  overview.workspace.workspace_count = overview.workspaces.size();
  return overview;
}

// " Dreams " is accepted and answered as "dreams". A missing file is no error: the answer has
// `exists` false and empty content, with the path where it was looked for.
Result<MemoryKindFile> read_memory_workspace_file(const std::string& kind) {
  auto normalized = ascii_lower(trim(kind));
  auto workspace = QM_TRY(default_memory_workspace());
  auto file = QM_TRY(memory_file_for_kind(workspace.folder, normalized));
  bool exists = platform::path_exists(file);
  std::string content;
  if (exists) content = QM_TRY(read_text_file(file));
  return MemoryKindFile{.agent_id = workspace.agent_id,
                        .agent_name = workspace.agent_name,
                        .content = std::move(content),
                        .exists = exists,
                        .kind = normalized,
                        .path = path_text(file),
                        .workspace_path = path_text(workspace.folder)};
}

Result<MemoryPathFile> read_memory_workspace_path(const std::string& path) {
  auto resolved = QM_TRY(resolve_memory_file_path(path));
  std::string content;
  // A path without a file still succeeds, with empty content, provided it lies in a workspace.
  if (resolved.exists) content = QM_TRY(read_text_file(resolved.path));
  return MemoryPathFile{
      .content = std::move(content), .exists = resolved.exists, .path = path_text(resolved.path)};
}

Result<MemoryPathFile> write_memory_workspace_path(const std::string& path,
                                                   const std::string& content) {
  auto resolved = QM_TRY(resolve_memory_file_path(path));
  // Asked before any folder is created, so that a write refused because of a lock leaves nothing
  // new on disk.
  QM_TRY_STATUS(config::ensure_not_file_locked(resolved.path));
  auto parent = resolved.path.parent_path();
  if (parent.empty()) return fail("文件路径无效");
  // A new note may name folders that do not exist yet; resolve_memory_file_path has already
  // checked where they would lie.
  if (auto made = platform::create_folders(parent); !made)
    return fail("创建目录失败: {}", made.error());
  if (auto written = platform::write_file_not_following_links(resolved.path, content); !written)
    return fail("写入文件失败: {}", written.error());
  return MemoryPathFile{.content = content, .exists = true, .path = path_text(resolved.path)};
}

}  // namespace qm::commands::memory
