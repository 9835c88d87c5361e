#include "platform/autostart_entry.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "platform/atomic_file.h"

namespace qm::platform {
namespace fs = std::filesystem;
namespace {

// Characters that make an Exec argument need quotes (Desktop Entry rules).
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quote_argument(const std::string& arg) {
  std::string out;
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
  if (quote) out += '"';
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    // A percent sign would start a field code.
    if (c == '%') out += '%';
  }
  if (quote) out += '"';
  return out;
}

// The escapes of a string value, applied after the quoting rule.
std::string escape_string_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Result<std::string> current_executable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("无法确定当前程序路径: {}", error.message());
  return path.string();
}

Status write_entry_file(const fs::path& path, std::string_view text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return fail("创建目录失败: {}", error.message());
  auto written = write_file_atomically(path, text, FileSecrecy::kPlain);
  if (!written) return fail("写入 {} 失败: {}", path.string(), written.error());
  return ok();
}

}  // namespace

std::string desktop_entry_exec(std::span<const std::string> argv) {
  std::string exec;
  for (const auto& arg : argv) {
    if (!exec.empty()) exec += ' ';
    exec += quote_argument(arg);
  }
  return escape_string_value(exec);
}

Result<std::string> autostart_entry_text(const std::string& name,
                                         std::span<const std::string> argv) {
  for (const auto& arg : argv) {
    if (!is_valid_utf8(arg))
      return fail("开机自启动项无法写入: 路径不是有效的 UTF-8，桌面环境无法启动它: {}",
                  utf8_lossy(arg));
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         escape_string_value(name) +
         "\n"
         "Exec=" +
         desktop_entry_exec(argv) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<fs::path> autostart_entry_path(const std::string& name) {
  fs::path base;
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home && fs::path(config_home).is_absolute()) {
    base = config_home;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("无法确定用户配置目录: HOME 未设置");
    base = fs::path(home) / ".config";
  }
  return base / "autostart" / (name + ".desktop");
}

Status enable_autostart(const std::string& name, std::span<const std::string> args) {
  fs::path path = QM_TRY(autostart_entry_path(name));
  std::vector<std::string> argv{QM_TRY(current_executable())};
  argv.insert(argv.end(), args.begin(), args.end());
  return write_entry_file(path, QM_TRY(autostart_entry_text(name, argv)));
}

Status disable_autostart(const std::string& name) {
  fs::path path = QM_TRY(autostart_entry_path(name));
  std::error_code error;
  fs::remove(path, error);
  if (error) return fail("删除开机自启动项失败: {}", error.message());
  return ok();
}

Result<bool> autostart_enabled(const std::string& name) {
  fs::path path = QM_TRY(autostart_entry_path(name));
  std::error_code error;
  bool exists = fs::exists(path, error);
  if (error) return fail("读取开机自启动项失败: {}", error.message());
  return exists;
}

}  // namespace qm::platform
