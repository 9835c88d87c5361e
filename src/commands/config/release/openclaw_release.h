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

// Who reads the installed release's version.
enum class VersionRead {
  // A reader between checks (a save, the schema, a plug-in's choice): an
  // answer this process has is taken while the program's files stay as they
  // were.
  kKept,
  // A check of the installed release (the environment check, an install, an
  // update check): a release whose own files are not among those is asked.
  kCheck,
};

// What `openclaw --version` prints, trimmed ("OpenClaw 2026.9.6 (eb377ac)",
// possibly empty); none when no program answers. The one reader of the
// installed release's version. An answer is kept while the files of what the
// `openclaw` commands run stay as they were: the managed install's Node
// runtime, entry script and package.json, else the found launcher and the
// file it leads to, the package.json beside that and the `node` of the search
// path. Where that file is an OpenClaw package's own (npm's link to its entry)
// or the install is the managed one, those files show the release: the answer
// is kept in the cache folder too and serves every reader. A script or a
// version manager's shim (Volta, asdf, mise) runs a release they say nothing
// of: its answer is kept in this process only, for the readers between two
// checks. An empty answer is not kept.
std::optional<std::string> openclaw_version_output(VersionRead read);

// The same for a reader between checks, none also when it prints nothing.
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
