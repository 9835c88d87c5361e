#pragma once
// Which OpenClaw release the `openclaw` commands run (the managed install
// first, else the launcher found on this machine). Releases differ in what
// they accept in openclaw.json and in where they keep their records.

#include <compare>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::commands::config {

// What `openclaw --version` prints, trimmed ("OpenClaw 2026.9.6 (eb377ac)",
// possibly empty); none when no program answers. The program is asked once
// and an answer kept (in memory and in the cache folder) for as long as its
// files stay as they were: the Node runtime, the entry script and its
// package.json of the managed install, else the found launcher's target and
// the package.json beside it. An empty answer is not kept.
std::optional<std::string> openclaw_version_output();

// The same, none also when it prints nothing.
std::optional<std::string> installed_openclaw_version();

// A file's path, identity (device and inode), modification time and size:
// what changes when the file is replaced, changed or removed. Part of the
// stamp a kept version is held against.
std::string file_stamp(const std::filesystem::path& file);

// What `ask` answers for the program `name`, kept in the cache folder for as
// long as `stamp` (its files' stamps) stays the same; asked again otherwise.
// An empty or missing answer is not kept.
std::optional<std::string> kept_program_version(
    std::string_view name, const std::string& stamp,
    const std::function<std::optional<std::string>()>& ask);

// A release's date-like number ("2026.9.6").
struct ReleaseNumber {
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const ReleaseNumber&) const = default;
};

// The first "year.month.day" in a version text; none when it has none.
std::optional<ReleaseNumber> release_number(std::string_view version_text);

// Whether the installed release reads operator pairing from
// devices/paired.json. From 2026.9.6 on, OpenClaw keeps pairing in its own
// database and only imports the file in `doctor --fix`; an unknown release
// counts as reading it, as 2026.5 does.
bool release_reads_pairing_file();

// Whether the installed release takes the secret references 2026.9.6 brought:
// the source "store" (named like an environment variable) and "#" in the id
// of an "exec" reference. An unknown release counts as one that does not, as
// 2026.5 does not.
bool release_takes_secret_store_refs();

}  // namespace qm::commands::config
