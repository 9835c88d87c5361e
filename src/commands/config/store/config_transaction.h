#pragma once
// The one way to change openclaw.json: take CONFIG_WRITE_LOCK, load the
// configuration, let the edit change the document, save it, release the
// lock, and only then refresh a running gateway (its fallback start takes the
// lock again). An edit that leaves the document as it was loaded writes
// nothing and refreshes nothing (unless it changed the env file). Each step's failure is logged
// once, under the change's label, and is the caller's error text. The save's log line says when the
// file it replaced had comments, which the plain JSON written loses. By default the load is the
// effective configuration and the save the full save (manager settings, cleaning, media scripts,
// protected files); ConfigChange picks the other modes.
//
//   return edit_openclaw_config<std::string>({.label = "渠道配置"}, [&](ConfigEdit& edit) {
//     edit.document()["channels"][id] = entry;
//     return Result<std::string>(fmt::format("渠道 {} 已保存", id));
//   });

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_write_lock.h"

namespace qm::commands::config {

// What the edit is given.
enum class ConfigLoad {
  // openclaw.json with the manager settings at `meta.manager`
  // (load_effective_config).
  kEffective,
  // openclaw.json alone, as load_openclaw_config reads it: after its
  // migrations, without the manager settings. For edits of OpenClaw's own
  // keys that are written back with a plain write.
  kFileOnly,
};

// How the edited document is written.
enum class ConfigWrite {
  // The full save (save_openclaw_config).
  kFull,
  // openclaw.json only, atomically (write_openclaw_config): no manager
  // settings split off, no cleaning, no media scripts, no protected files.
  kPlain,
};

// What an openclaw.json that cannot be read or parsed does to the change.
enum class UnreadableConfig {
  // The change fails with the load's error text.
  kFail,
  // The file is first copied to openclaw.json.unreadable-<local stamp> beside
  // it, then the edit starts from an empty object. When the copy fails the
  // change fails with "备份无法读取的配置文件失败 (<file>): <system text>"
  // and nothing is written. Only a file that OpenClaw cannot read either (not
  // JSON5, or not readable) is set aside; any other failure fails the change
  // as kFail does.
  kCopyAside,
};

struct ConfigChange {
  // Names what is saved, in the log and in the gateway refresh ("通用配置").
  std::string_view label;
  // Whether a running gateway is brought up to date after the save.
  bool refresh_gateway = true;
  ConfigLoad load = ConfigLoad::kEffective;
  ConfigWrite write = ConfigWrite::kFull;
  UnreadableConfig unreadable = UnreadableConfig::kFail;
  // With kCopyAside: told where the copy went, once it is made (the installer
  // says so in its own log).
  std::function<void(const std::filesystem::path& copy)> copied_aside;
};

// What an edit sees of the transaction.
class ConfigEdit {
 public:
  ConfigEdit(Json document, const ConfigWriteGuard& held)
      : document_(std::move(document)), held_(held) {}

  // The configuration as the change loaded it (ConfigLoad). Replace it whole
  // or change it in place.
  Json& document() { return document_; }

  // The lock the transaction holds, for the writers of the files beside
  // openclaw.json that the edit (or its after-save step) changes with it.
  const ConfigWriteGuard& held() const { return held_; }

  // The edit found nothing to change: no save and no refresh.
  void keep_unchanged() { save_ = false; }

  // Undoes a side effect of the edit when the save then fails (a failed
  // refresh undoes nothing: the file was saved).
  void on_save_failed(std::function<void()> undo) { undo_ = std::move(undo); }

  // A step that must follow the save while the lock is still held (a file
  // beside openclaw.json that other writers also change under the lock). Its
  // failure is the change's error: the file stays saved, the gateway is not
  // refreshed.
  void after_save(std::function<Status()> step) { after_save_ = std::move(step); }

 private:
  friend struct ConfigTransactionSteps;
  Json document_;
  const ConfigWriteGuard& held_;
  bool save_ = true;
  std::function<void()> undo_;
  std::function<Status()> after_save_;
};

// The event every save that wrote openclaw.json (or the env file beside it)
// sends to the page before it answers: the page asks again whether the release accepts the file,
// and a save answered while the file is refused shows the refusal as its warning.
inline constexpr std::string_view kConfigSavedEvent = "config:saved";

// A save is made on a file the release refuses (the user may be mending it):
// it stands, and its answer carries this warning, with the release's issues.
inline constexpr std::string_view kSavedThoughRefused =
    "配置已保存，但 OpenClaw 仍不接受该配置文件，Gateway 未刷新";

// A save made while the installed release could judge it neither by its
// schema nor by its own validation (it printed neither in time) stands, and
// its answer carries this warning.
inline constexpr std::string_view kSavedUnjudged =
    "配置已保存，但 OpenClaw 未能校验该配置文件（未给出配置结构或校验结果），请留意 Gateway "
    "能否正常加载";

// The same while a release that let a check run out is not waited for
// (unanswered_checks.h); {} is the minutes until it is asked again.
inline constexpr std::string_view kSavedUnwaited =
    "配置已保存，但 OpenClaw 未在时限内给出校验结果，{} 分钟内的保存不再等待它校验，请留意 "
    "Gateway 能否正常加载";

struct SavedEvent {
  // The change's label ("通用配置").
  std::string label;
  // "<kSavedThoughRefused>: <issues>" while the release refuses the saved file.
  std::optional<std::string> refused;
  // kSavedUnjudged (or kSavedUnwaited) when nobody could judge the saved file.
  std::optional<std::string> unjudged;
};
QM_RECORD(SavedEvent, label, refused, unjudged)

// The transaction around an edit that answers nothing.
Status run_config_transaction(const ConfigChange& change,
                              const std::function<Status(ConfigEdit&)>& edit);

// The transaction around an edit that answers a value; the value is the
// answer once the save (and the refresh) succeeded.
template <class T, class Edit>
Result<T> edit_openclaw_config(const ConfigChange& change, Edit&& edit) {
  std::optional<T> answer;
  QM_TRY_STATUS(run_config_transaction(change, [&](ConfigEdit& transaction) -> Status {
    answer.emplace(QM_TRY(std::forward<Edit>(edit)(transaction)));
    return ok();
  }));
  return std::move(*answer);
}

// A change made of several steps (transactions, and writes of the manager's
// own files between them) that refreshes a running gateway once, at its end,
// for everything its steps changed. The refresh is prepared when the series
// is made, so make it before the first write: a reload that the gateway logs
// while the steps run is then its own. A series left without finish()
// refreshes nothing.
//
//   ConfigChangeSeries removal("技能卸载");
//   QM_TRY_STATUS(removal.run({.label = "技能卸载"}, edit_entries));
//   QM_TRY_STATUS(write_other_files());
//   QM_TRY_STATUS(removal.finish());
class ConfigChangeSeries {
 public:
  explicit ConfigChangeSeries(std::string_view label);

  // One step: the transaction without its own refresh (whatever the change
  // says), what it saved kept for finish().
  Status run(const ConfigChange& change, const std::function<Status(ConfigEdit&)>& edit);

  // The one refresh under the series' label, when a step changed what the
  // gateway reads.
  Status finish();

 private:
  std::string label_;
  std::function<Status(std::string_view, const SavedForGateway&)> refresh_;
  SavedForGateway saved_;
};

// The env file is read, changed and written under the same lock, since the
// saves of openclaw.json write pairs of it too.
Status edit_env_file_locked(const std::function<Status(const ConfigWriteGuard& held)>& edit);

}  // namespace qm::commands::config
