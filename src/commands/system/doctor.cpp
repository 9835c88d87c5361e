/*
 * Checks the OpenClaw setup and reports each finding as a row that passed or failed. Cheap lookups
 * of the launcher, Node.js and two files come first; OpenClaw's own `doctor` command runs last,
 * and only when the launcher was found. A failed check does not stop the ones after it.
 */
#include "commands/system/doctor.h"

#include <filesystem>

#include "base/log.h"
#include "base/text.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_run.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"
#include "utils/shell/runners.h"

namespace qm::commands::system {
namespace {

bool path_exists(const std::filesystem::path& path) {
  // With the error code given, a path that cannot be examined counts as absent instead of
  // throwing. Links are followed, so a link to nothing is absent too.
  std::error_code error;
  return std::filesystem::exists(path, error);
}

DoctorCheck passed(std::string name, std::string message) {
  return {std::move(name), true, std::move(message), std::nullopt};
}

DoctorCheck failed(std::string name, std::string message, std::optional<std::string> suggestion) {
  return {std::move(name), false, std::move(message), std::move(suggestion)};
}

}  // namespace

Result<std::vector<DoctorCheck>> run_doctor() {
  auto& logger = log::get(log::kDiagnostics);
  logger.info("[诊断] 开始运行系统诊断...");
  logger.info("[诊断] 检查 OpenClaw 安装状态...");
  std::vector<DoctorCheck> checks;

  bool launcher_found = shell::find_openclaw().has_value();
  checks.push_back(
      launcher_found ? passed("OpenClaw 安装", "OpenClaw 已安装")
                     : failed("OpenClaw 安装", "OpenClaw 未安装", "运行: npm install -g openclaw"));
  logger.info("[诊断] OpenClaw 安装: {}", launcher_found ? "✓" : "✗");

  auto node = shell::tool_version("node");
  checks.push_back(node ? passed("Node.js", *node)
                        : failed("Node.js", "未安装", "请安装 Node.js 22+"));

  auto config = shell::openclaw_config_path();
  // Only the presence of the file counts here; its contents are not read.
  checks.push_back(path_exists(config)
                       ? passed("配置文件", fmt::format("配置文件存在: {}", path_text(config)))
                       : failed("配置文件", "配置文件不存在", "运行 openclaw 初始化配置"));

  auto env_file = shell::env_file_path();
  checks.push_back(
      path_exists(env_file)
          ? passed("环境变量", fmt::format("环境变量文件存在: {}", path_text(env_file)))
          : failed("环境变量", "环境变量文件不存在", "请配置 AI API Key"));

  // Without a launcher this row is left out, so the answer has four rows instead of five.
  if (launcher_found) {
    // OpenClaw may rewrite openclaw.json while it runs (later releases move
    // legacy keys); nothing here keeps a copy of it, so later reads see the result.
    auto doctor = cli::judged_text(
        cli::run_openclaw({.args = {"doctor"}, .limit = cli::openclaw_limits().doctor}));
    // A run that failed shows its error as the message. Output of a successful run still fails the
    // check when it contains "invalid" in lower case, and is shown in full either way.
    if (!doctor)
      checks.push_back(failed("OpenClaw Doctor", doctor.error(), std::nullopt));
    else if (doctor->find("invalid") != std::string::npos)
      checks.push_back(failed("OpenClaw Doctor", *doctor, std::nullopt));
    else
      checks.push_back(passed("OpenClaw Doctor", *doctor));
  }
  return checks;
}

}  // namespace qm::commands::system
