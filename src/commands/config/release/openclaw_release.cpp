#include "commands/config/release/openclaw_release.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/release/cache_file.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_run.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

constexpr ReleaseNumber kFirstWithPairingDatabase{2026, 9, 6};
// The first release known to take a secret reference from its own secret
// store; 2026.5.7 refuses one.
constexpr ReleaseNumber kFirstWithSecretStore{2026, 9, 6};

void add_file_stamp(std::string& stamp, const fs::path& file) {
  auto identity = platform::file_identity(file);
  if (!identity) {
    stamp += fmt::format("{}|-;", file.string());
    return;
  }
  stamp += fmt::format("{}|{}:{}|{}|{};", file.string(), identity->device, identity->inode,
                       identity->modified_ns, identity->size);
}

// What answers `openclaw --version` now, as far as its files tell.
struct ProgramStamp {
  // Changes whenever another program, or another release in the same place
  // of the release's own files, would answer: a file replaced, changed or
  // removed. Empty when there is no program.
  std::string text;
  bool managed = false;
  // The file the found launcher leads to; none where it cannot be resolved.
  std::optional<fs::path> target;
};

ProgramStamp program_stamp() {
  ProgramStamp program;
  if (shell::check_managed_runtime()) {
    program.managed = true;
    add_file_stamp(program.text, shell::managed_node_exe());
    add_file_stamp(program.text, shell::managed_entry_script());
    add_file_stamp(program.text, shell::openclaw_home() / "package.json");
    return program;
  }
  auto launcher = shell::find_openclaw();
  if (!launcher) return program;
  program.text = *launcher + "->";
  program.target = shell::launcher_target(*launcher);
  if (program.target) {
    add_file_stamp(program.text, *program.target);
    add_file_stamp(program.text, program.target->parent_path() / "package.json");
  }
  // The launcher runs on the `node` its search path finds.
  if (auto node = platform::find_program("node", shell::extended_path()))
    add_file_stamp(program.text, *node);
  return program;
}

// Whether the stamped files are the release's own, so that the release stays
// while they do: the managed install, or the OpenClaw package whose entry the
// found launcher leads to as npm lays it out. Reads that package.json.
bool stamps_the_release(const ProgramStamp& program) {
  if (program.managed) return true;
  return program.target && shell::openclaw_package_manifest(program.target->parent_path());
}

struct KnownVersion {
  std::string stamp;
  std::optional<std::string> version;
  bool of_release = false;
};

fs::path versions_file() {
  return shell::cache_dir() / "program-versions.json";
}

std::mutex& versions_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

// A few programs' stamps and versions: some hundred bytes each.
constexpr std::size_t kVersionsFileLimitBytes = 256 * 1024;

Json read_versions_file() {
  return read_cache_file(versions_file(), kVersionsFileLimitBytes).value_or(Json::object());
}

std::optional<std::string> stored_version(std::string_view name, const std::string& stamp) {
  std::lock_guard lock(versions_file_mutex());
  auto versions = read_versions_file();
  auto entry = versions.find(std::string(name));
  if (entry == versions.end() || !entry->is_object() || entry->value("stamp", "") != stamp)
    return std::nullopt;
  auto version = entry->find("version");
  if (version == entry->end() || !version->is_string() ||
      version->get_ref<const std::string&>().empty())
    return std::nullopt;
  return version->get<std::string>();
}

void store_version(std::string_view name, const std::string& stamp, const std::string& version) {
  std::lock_guard lock(versions_file_mutex());
  auto versions = read_versions_file();
  versions[std::string(name)] = Json{{"stamp", stamp}, {"version", version}};
  auto written = write_cache_file(versions_file(), versions);
  if (!written) log::get(log::kConfig).warn("[配置] 保存程序版本缓存失败: {}", written.error());
}

std::optional<int> number_at(std::string_view text, std::size_t& at) {
  auto start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  int value = 0;
  if (at == start || at - start > 6) return std::nullopt;
  std::from_chars(text.data() + start, text.data() + at, value);
  return value;
}

}  // namespace

std::string file_stamp(const std::filesystem::path& file) {
  std::string stamp;
  add_file_stamp(stamp, file);
  return stamp;
}

std::optional<std::string> kept_program_version(
    std::string_view name, const std::string& stamp,
    const std::function<std::optional<std::string>()>& ask) {
  if (auto stored = stored_version(name, stamp)) return stored;
  auto version = ask();
  // A program that could not start says nothing of its files; the next call asks again.
  if (version && !version->empty()) store_version(name, stamp, *version);
  return version;
}

std::optional<std::string> openclaw_version_output(VersionRead read) {
  static std::mutex mutex;
  static std::optional<KnownVersion> known;
  // The latest ask's answer, failed or empty too, and how many asks ended.
  static std::optional<KnownVersion> last_asked;
  static std::atomic<std::uint64_t> asks_ended{0};
  auto program = program_stamp();
  if (program.text.empty()) return std::nullopt;
  auto ended_before = asks_ended.load();
  std::lock_guard lock(mutex);
  if (known && known->stamp == program.text && (known->of_release || read == VersionRead::kKept))
    return known->version;
  // A reader that waited while the same program was asked takes that answer:
  // asking again would keep it waiting as long once more (a release that
  // hangs holds every reader behind it for its whole limit).
  if (asks_ended.load() != ended_before && last_asked && last_asked->stamp == program.text)
    return last_asked->version;
  auto ask = [] -> std::optional<std::string> {
    auto output = cli::text_result(
        cli::run_openclaw({.args = {"--version"}, .limit = cli::openclaw_limits().version}));
    if (!output) {
      log::get(log::kConfig).debug("[配置] 读取 OpenClaw 版本失败: {}", output.error());
      return std::nullopt;
    }
    return std::string(trim(*output));
  };
  // Kept in the cache folder too where its files show the release: a new
  // window's first reads would otherwise wait for Node to start only to print
  // what the unchanged release printed before. Elsewhere nothing a new window
  // sees tells whether the release is still the one that answered.
  bool of_release = stamps_the_release(program);
  auto version = of_release ? kept_program_version("openclaw", program.text, ask) : ask();
  last_asked = KnownVersion{program.text, version, of_release};
  ++asks_ended;
  // A release that printed nothing is asked again: nothing says it is whole.
  if (version && !version->empty()) known = last_asked;
  return version;
}

std::optional<std::string> installed_openclaw_version() {
  auto version = openclaw_version_output(VersionRead::kKept);
  if (!version || version->empty()) return std::nullopt;
  return version;
}

std::optional<ReleaseNumber> release_number(std::string_view version_text) {
  for (std::size_t at = 0; at < version_text.size(); ++at) {
    if (version_text[at] < '0' || version_text[at] > '9') continue;
    if (at > 0 && version_text[at - 1] >= '0' && version_text[at - 1] <= '9') continue;
    auto cursor = at;
    auto year = number_at(version_text, cursor);
    if (!year || cursor >= version_text.size() || version_text[cursor] != '.') continue;
    ++cursor;
    auto month = number_at(version_text, cursor);
    if (!month || cursor >= version_text.size() || version_text[cursor] != '.') continue;
    ++cursor;
    auto day = number_at(version_text, cursor);
    if (!day) continue;
    return ReleaseNumber{*year, *month, *day};
  }
  return std::nullopt;
}

bool release_reads_pairing_file() {
  auto version = installed_openclaw_version();
  if (!version) return true;
  auto number = release_number(*version);
  return !number || *number < kFirstWithPairingDatabase;
}

bool release_takes_secret_store_refs() {
  auto version = installed_openclaw_version();
  if (!version) return false;
  auto number = release_number(*version);
  return number && *number >= kFirstWithSecretStore;
}

}  // namespace qm::commands::config
