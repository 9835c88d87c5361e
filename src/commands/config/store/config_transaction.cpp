#include "commands/config/store/config_transaction.h"

#include <fmt/format.h>

#include <string>
#include <variant>

#include "base/events.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/release/config_release_check.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/config/release/unanswered_checks.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_includes.h"
#include "commands/config/store/config_save.h"
#include "commands/config/store/config_write_lock.h"
#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "utils/shell/env_file.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {
namespace {

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

// The user's file is kept beside the one about to replace it.
Status copy_unreadable_aside(const ConfigChange& change) {
  namespace fs = std::filesystem;
  auto file = shell::openclaw_config_path();
  auto aside = file;
  aside += fmt::format(".unreadable-{}", local_stamp_millis());
  std::error_code error;
  fs::copy_file(file, aside, fs::copy_options::none, error);
  if (error)
    return fail("备份无法读取的配置文件失败 ({}): {}", path_text(file),
                platform::system_error_text(error));
  if (change.copied_aside) change.copied_aside(aside);
  return ok();
}

// Only a failure of openclaw.json itself counts as unreadable, never one of
// the manager settings. A file that OpenClaw can read is never set aside for
// defaults, even when the manager cannot hold it (Infinity, NaN, nesting past
// the limit) or its migration write failed: the change fails and the file stays.
Result<Json> load_for(const ConfigChange& change, const ConfigFileText& replaced) {
  auto document = load_openclaw_config();
  if (!document) {
    if (change.unreadable == UnreadableConfig::kFail || !replaced.refused_by_openclaw)
      return document;
    QM_TRY_STATUS(copy_unreadable_aside(change));
    document = Json::object();
  }
  if (change.load == ConfigLoad::kFileOnly) return document;
  return with_manager_settings(std::move(*document));
}

Result<OpenClawFile> write_for(const ConfigWriteGuard& held, const ConfigChange& change,
                               const Json& document) {
  if (change.write == ConfigWrite::kFull) return save_openclaw_config(held, document);
  QM_TRY_STATUS(check_config_write(QM_TRY(config_as_release_judges(document))));
  QM_TRY_STATUS(write_openclaw_config(document));
  return OpenClawFile::kWritten;
}

// The env file as it stands: a change beside an unchanged openclaw.json
// (a channel's credential) still has to reach the gateway.
std::string env_file_text() {
  auto text = platform::read_file_within(shell::env_file_path(), shell::kEnvFileLimitBytes);
  return text && *text ? std::move(**text) : std::string();
}

}  // namespace

// What the save did to the files.
struct Saved {
  // openclaw.json was written.
  bool written = false;
  // openclaw.json as the release read it before the save.
  std::optional<Json> replaced;
  // The env file beside it changed (a channel's credential): OpenClaw reads
  // it only when its process starts.
  bool env_changed = false;
};

// The file was written but the step after it failed (already logged).
struct AfterSaveFailed {
  std::string error;
};

struct ConfigTransactionSteps {
  // Lock, load, edit, save, unlock.
  static Result<std::variant<Saved, AfterSaveFailed>> save_under_lock(
      const ConfigChange& change, const std::function<Status(ConfigEdit&)>& edit) {
    auto guard = lock_config_write();
    // The load, the checks and the write read the includes once.
    IncludeReadScope one_read;
    // Looked at before the load, whose migrations may already rewrite it.
    auto replaced = inspect_openclaw_config_text();
    ConfigEdit transaction(QM_TRY(load_for(change, replaced)), guard);
    // A document set aside as unreadable is replaced even by an empty one.
    std::optional<Json> loaded;
    if (!replaced.refused_by_openclaw) loaded = transaction.document_;
    auto env_before = env_file_text();
    QM_TRY_STATUS(edit(transaction));
    if (!transaction.save_) return Saved{};
    bool unchanged = loaded && transaction.document_ == *loaded;
    bool written = false;
    auto replaced_document = read_config_as_openclaw_reads();
    if (unchanged) {
      logger().info("[配置] {} 未改变，无需写入", change.label);
    } else {
      auto saved = write_for(guard, change, transaction.document_);
      if (!saved) {
        if (transaction.undo_) transaction.undo_();
        return fail(std::move(saved).error());
      }
      written = *saved == OpenClawFile::kWritten;
      // The file is written: say so before the after-save step, whose
      // failure is no failed save.
      if (!written)
        logger().info("[配置] ✓ {} 已保存（仅管理器设置，openclaw.json 未改变）", change.label);
      else if (replaced.has_comments)
        logger().warn("[配置] ✓ {} 已保存，openclaw.json 已按标准 JSON 写入，原有注释已丢失",
                      change.label);
      else
        logger().info("[配置] ✓ {} 已保存", change.label);
    }
    // What the edit keeps beside the file follows even an unchanged document.
    if (transaction.after_save_)
      if (auto after = transaction.after_save_(); !after) {
        logger().error("[配置] ✗ {} 已保存，保存后的步骤失败: {}", change.label, after.error());
        return AfterSaveFailed{std::move(after).error()};
      }
    return Saved{.written = written,
                 .replaced = std::move(replaced_document),
                 .env_changed = env_file_text() != env_before};
  }
};

namespace {

// What OpenClaw reads of a document: everything but the manager's own
// settings, which the full save keeps in a file of their own, cleaned as
// the save cleans it.
Json openclaw_part(const Json& document) {
  if (!document.is_object()) return document;
  Json part = document;
  sanitize_config(part);
  if (!part.contains("meta")) return part;
  auto& meta = part["meta"];
  if (meta.is_object()) {
    meta.erase("manager");
    if (meta.empty()) part.erase("meta");
  }
  return part;
}

using PreparedRefresh = std::function<Status(std::string_view, const SavedForGateway&)>;

PreparedRefresh prepare_refresh() {
  auto prepare = config_hooks().prepare_gateway_refresh;
  return prepare ? prepare() : nullptr;
}

// The transaction but its refresh: what the save changed of what the gateway
// reads (nothing when it wrote nothing).
Result<SavedForGateway> save_change(const ConfigChange& change,
                                    const std::function<Status(ConfigEdit&)>& edit) {
  // A change of the manager's settings alone (keep-awake, file locks, …)
  // leaves the gateway alone.
  bool openclaw_changed = false;
  bool listener_changed = false;
  auto saved =
      ConfigTransactionSteps::save_under_lock(change, [&](ConfigEdit& transaction) -> Status {
        auto before = openclaw_part(transaction.document());
        QM_TRY_STATUS(edit(transaction));
        auto after = openclaw_part(transaction.document());
        openclaw_changed = after != before;
        listener_changed = openclaw_changed && gateway_listener(after) != gateway_listener(before);
        return ok();
      });
  if (!saved) {
    logger().error("[配置] ✗ {} 保存失败: {}", change.label, saved.error());
    return fail(std::move(saved).error());
  }
  if (auto* after = std::get_if<AfterSaveFailed>(&*saved)) return fail(std::move(after->error));
  auto& files = std::get<Saved>(*saved);
  if (!files.written && !files.env_changed) return SavedForGateway{};
  // The save stands; a file the release refuses, for whatever reason and
  // wherever in it, is said beside it, and a gateway restarted on it would
  // not come back.
  SavedEvent event{.label = std::string(change.label), .refused = std::nullopt, .unjudged = {}};
  auto issues = saved_config_issues(files.replaced, files.written);
  if (issues && !issues->empty()) {
    auto text = config_issues_text(*issues);
    logger().warn("[配置] {} 已保存，但 OpenClaw 仍不接受该配置文件: {}", change.label, text);
    event.refused = fmt::format("{}: {}", kSavedThoughRefused, text);
  } else if (!issues && installed_openclaw_version()) {
    // A release is there, and neither its schema nor its word judged the file.
    logger().warn("[配置] {} 已保存，但 OpenClaw 未能校验该配置文件", change.label);
    auto pause = unanswered_release();
    event.unjudged = pause ? fmt::format(fmt::runtime(kSavedUnwaited), pause->left.count())
                           : std::string(kSavedUnjudged);
  }
  // The page's refusal banner asks again, and the save's answer takes the warning.
  emit_event(kConfigSavedEvent, event);
  if (event.refused) return SavedForGateway{};
  return SavedForGateway{.config = files.written && openclaw_changed,
                         .env = files.env_changed,
                         .listener = files.written && listener_changed};
}

Status refresh_for(std::string_view label, const PreparedRefresh& refresh,
                   const SavedForGateway& saved) {
  if (!saved.config && !saved.env) return ok();
  if (!refresh) {
    logger().warn("[配置] Gateway 刷新未接入，{} 保存后未刷新运行中的 Gateway", label);
    return ok();
  }
  return refresh(label, saved);
}

}  // namespace

Status run_config_transaction(const ConfigChange& change,
                              const std::function<Status(ConfigEdit&)>& edit) {
  auto refresh = change.refresh_gateway ? prepare_refresh() : nullptr;
  auto saved = QM_TRY(save_change(change, edit));
  if (!change.refresh_gateway) return ok();
  return refresh_for(change.label, refresh, saved);
}

ConfigChangeSeries::ConfigChangeSeries(std::string_view label)
    : label_(label), refresh_(prepare_refresh()) {}

Status ConfigChangeSeries::run(const ConfigChange& change,
                               const std::function<Status(ConfigEdit&)>& edit) {
  auto saved = QM_TRY(save_change(change, edit));
  saved_.config = saved_.config || saved.config;
  saved_.env = saved_.env || saved.env;
  saved_.listener = saved_.listener || saved.listener;
  return ok();
}

Status ConfigChangeSeries::finish() {
  return refresh_for(label_, refresh_, saved_);
}

Status edit_env_file_locked(const std::function<Status(const ConfigWriteGuard& held)>& edit) {
  auto guard = lock_config_write();
  return edit(guard);
}

}  // namespace qm::commands::config
