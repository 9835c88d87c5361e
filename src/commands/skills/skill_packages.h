#pragma once
// Reading local skill packages: a folder, or a .zip archive of one, holding
// one or more skills, each in a folder of its own with a `SKILL.md`.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/skills/skill_records.h"

namespace qm::commands::skills {

// <state>/local-skill-bundles: one folder per unpacked archive.
std::filesystem::path skill_bundles_dir();

// Unpacks the archive into <bundles>/<slug of its file name without the last
// extension> and answers that folder. The archive is unpacked into a sibling
// folder first and swapped in by rename once complete, so an archive that
// fails (an entry name that would leave the folder among them) writes
// nothing and leaves an earlier bundle of the same name whole. Entries are
// written as regular files only. Errors: "无法从 zip 文件名推断 bundle 名称: {}",
// "创建 bundle 目录失败 {}: {}", "打开 zip 文件 {} 失败: {}",
// "读取 zip 文件 {} 失败: {}", "读取 zip 条目失败: {}",
// "zip 中包含不安全路径: {}", "创建目录失败 {}: {}", "创建文件失败 {}: {}",
// "写入文件失败 {}: {}", "清理旧 bundle 目录失败 {}: {}".
Result<std::filesystem::path> unpack_skill_archive(const std::filesystem::path& archive);

// Skill id -> registry row (without `source_path`) for every file named
// exactly "SKILL.md" below the folder, the id being the slug of the folder
// that holds it (an empty slug: skipped). Links are neither entered nor
// read. Errors: "读取目录 {} 失败: {}", "读取 {} 失败: {}".
Result<std::map<std::string, LocalSkillRegistryEntry>> find_package_skills(
    const std::filesystem::path& folder);

// The registry row a `SKILL.md` gives: `name` and `description` from its
// front matter (defaults: the id and "本地自定义技能"), the icon "🧩".
LocalSkillRegistryEntry local_skill_entry_from_skill_md(std::string_view content,
                                                        std::string_view id);

// A skill's own text file (SKILL.md, _meta.json, config.schema.json), whole:
// at most 4 MiB (a skill's instructions are some KiB, and a package is
// anyone's), a link at the name refused, a FIFO or device refused at once.
// The error is the system's text, or "文件超过 <limit> 字节".
Result<std::string> read_skill_file(const std::filesystem::path& file);

// Walks the files below `folder` as the package readers do: a stack of
// folders, the folder last put on it listed next, links neither entered nor
// visited. The first error (the visitor's, or "读取目录 {} 失败: {}") ends
// the walk.
Status walk_package_files(const std::filesystem::path& folder,
                          const std::function<Status(const std::filesystem::path& file)>& visit);

}  // namespace qm::commands::skills
