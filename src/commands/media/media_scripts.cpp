/*
 * Writes the built-in media scripts and their shell launchers to disk and answers the routes that
 * point at them. The embedded scripts go first, modules before the scripts that import them, then
 * one executable launcher per row of a fixed table, from which the answered routes are built too.
 * A call rewrites the files whatever they held and stops at the first failure, so it asks for
 * proof that the config write lock is held. The config store reaches the same work through a hook
 * installed here.
 */
#include "commands/media/media_scripts.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "commands/config/store/config_hooks.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::media {
namespace {

namespace fs = std::filesystem;

// The fixed part of a route; the launcher's path depends on the state folder and is added at run
// time.
struct PresetRow {
  std::string_view id;
  std::string_view label;
  std::string_view provider;
  std::string_view capability;
};

// Each id has to match an embedded script at provider/id.mjs, because the launcher starts the file
// of that name beside itself.
constexpr std::array<PresetRow, 12> kPresets = {{
    {"zhipu-image-understanding", "智谱图片理解", "zhipu", "image"},
    {"zhipu-video-understanding", "智谱视频理解", "zhipu", "video"},
    {"zhipu-audio-transcription", "智谱音频转写", "zhipu", "audio"},
    {"mimo-image-understanding", "小米 MiMo 图片理解", "mimo", "image"},
    {"mimo-video-understanding", "小米 MiMo 视频理解", "mimo", "video"},
    {"mimo-audio-transcription", "小米 MiMo 音频转写", "mimo", "audio"},
    {"qwen-image-understanding", "阿里千问 图片理解", "qwen", "image"},
    {"qwen-video-understanding", "阿里千问 视频理解", "qwen", "video"},
    {"qwen-audio-transcription", "阿里千问 音频转写", "qwen", "audio"},
    {"doubao-image-understanding", "豆包 图片理解", "doubao", "image"},
    {"doubao-video-understanding", "豆包 视频理解", "doubao", "video"},
    {"doubao-audio-transcription", "豆包 音频转写", "doubao", "audio"},
}};

// Used for the write order only: scripts of a provider not listed here would still be written,
// after the known ones.
constexpr std::array<std::string_view, 4> kProviders = {"zhipu", "mimo", "qwen", "doubao"};

fs::path launcher_path(const fs::path& root, const PresetRow& row) {
  return root / row.provider / fmt::format("{}.sh", row.id);
}

// The shared modules first, then each provider's module and entry scripts,
// then whatever else the folder holds: a failure midway leaves the modules
// that the entry scripts import.
std::vector<const EmbeddedMediaScript*> scripts_in_write_order() {
  std::vector<std::string> known = {"shared/media-normalize.mjs", "shared/provider-errors.mjs"};
  for (auto provider : kProviders) {
    known.push_back(fmt::format("{0}/{0}-common.mjs", provider));
    for (auto kind : {"image-understanding", "video-understanding", "audio-transcription"})
      known.push_back(fmt::format("{0}/{0}-{1}.mjs", provider, kind));
  }
  // A path outside the list ranks as the list's length, 18 (2 shared modules and 4 files for each
  // of 4 providers), and so sorts last.
  auto rank = [&](std::string_view path) {
    auto found = std::ranges::find(known, path);
    return static_cast<std::size_t>(found - known.begin());
  };
  std::vector<const EmbeddedMediaScript*> order;
  for (const auto& script : embedded_media_scripts()) order.push_back(&script);
  // Stable, so the unknown paths, which share one rank, keep their embedded order.
  std::ranges::stable_sort(order, {},
                           [&](const EmbeddedMediaScript* script) { return rank(script->path); });
  return order;
}

// Replaces the whole mode with 0755 rather than adding bits to what the file had.
Status make_executable(const fs::path& file) {
  std::error_code error;
  fs::permissions(file,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  if (error) return fail("写入内置脚本失败: {}", platform::system_error_text(error));
  return ok();
}

}  // namespace

fs::path media_script_root() {
  return shell::openclaw_state_dir() / "model-script";
}

// Builds the routes from the table alone, without looking at the disk; the launchers exist once
// ensure_builtin_media_scripts has succeeded.
std::vector<MediaScriptPreset> builtin_media_presets() {
  auto root = media_script_root();
  std::vector<MediaScriptPreset> presets;
  for (const auto& row : kPresets)
    presets.push_back({std::string(row.id), std::string(row.label), std::string(row.provider),
                       std::string(row.capability), launcher_path(root, row).string()});
  return presets;
}

// The managed runtime is found through the manager's own variable (set for the
// gateway it starts) or the install's fixed place, never OPENCLAW_HOME, which
// OpenClaw reads as the user's home.
std::string media_script_launcher(std::string_view entry_script) {
  return fmt::format(
      "#!/bin/sh\n"
      "node=\"${{{0}:-$HOME/openclaw}}/.runtime/node/bin/node\"\n"
      "script=\"${{0%/*}}/{1}\"\n"
      "if [ -x \"$node\" ]; then\n"
      "  exec \"$node\" \"$script\" \"$@\"\n"
      "fi\n"
      "exec node \"$script\" \"$@\"\n",
      shell::kManagedInstallVariable, entry_script);
}

Status write_builtin_script(const fs::path& file, std::string_view bytes) {
  // A file in the folder's place counts as a folder that cannot be made.
  if (auto made = platform::create_folders(file.parent_path()); !made)
    return fail("创建内置脚本目录失败: {}", made.error());
  if (auto written = platform::write_file_atomically(file, bytes, platform::FileSecrecy::kPlain);
      !written)
    return fail("写入内置脚本失败: {}", written.error());
  return ok();
}

// The unnamed guard is never read: it makes callers show that they hold the lock.
Result<std::vector<MediaScriptPreset>> ensure_builtin_media_scripts(
    const config::ConfigWriteGuard&) {
  auto root = media_script_root();
  if (auto made = platform::create_folders(root); !made)
    return fail("创建内置脚本目录失败: {}", made.error());
  for (const auto* script : scripts_in_write_order())
    QM_TRY_STATUS(write_builtin_script(root / fs::path(script->path), script->bytes));
  // Launchers come after all scripts, so a new launcher never precedes the script it starts.
  for (const auto& row : kPresets) {
    auto launcher = launcher_path(root, row);
    QM_TRY_STATUS(
        write_builtin_script(launcher, media_script_launcher(fmt::format("{}.mjs", row.id))));
    QM_TRY_STATUS(make_executable(launcher));
  }
  return builtin_media_presets();
}

void install_media_script_hooks() {
  config::install_config_hooks([](config::ConfigHooks& hooks) {
    // Passes on the guard already held instead of locking again, and drops label and provider,
    // which the store's route type has no place for.
    hooks.ensure_builtin_media_scripts =
        [](const config::ConfigWriteGuard& held) -> Result<std::vector<config::MediaScriptRoute>> {
      auto presets = QM_TRY(ensure_builtin_media_scripts(held));
      std::vector<config::MediaScriptRoute> routes;
      for (auto& preset : presets)
        routes.push_back(
            {std::move(preset.id), std::move(preset.capability), std::move(preset.command)});
      return routes;
    };
  });
}

}  // namespace qm::commands::media
