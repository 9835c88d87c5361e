/*
 * Turns a program's start at log-on on or off by writing or deleting a .desktop file in the user's
 * autostart folder, and reads that file back to tell which applies. Writing quotes each argument,
 * doubles percent signs and then applies the string escapes; reading peels off the same layers in
 * reverse, so both directions must change together. An entry counts as on only if it starts the
 * running executable and holds each wanted argument. Nothing is remembered between calls: the file
 * is the only record.
 */
#include "platform/autostart_entry.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace qm::platform {
namespace fs = std::filesystem;
namespace {

// Characters that make an Exec argument need quotes (Desktop Entry rules).
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Builds one Exec word. The argument a b$ becomes "a b\$", while 100% becomes 100%% without
// quotes, because a percent sign is not among the reserved characters.
std::string quote_argument(const std::string& arg) {
  std::string out;
  // An empty argument is quoted too; bare, it would vanish between two spaces and shift the
  // arguments after it.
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
      // Backslashes added by quoting are doubled here: an argument of a single $ is quoted as "\$"
      // and reaches the file as "\\$".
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

// Creates the missing parent folders first, since a new account may have no autostart folder yet;
// one that already exists is no error.
Status write_entry_file(const fs::path& path, std::string_view text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return fail("创建目录 {} 失败: {}", path.parent_path().string(), error.message());
  auto written = write_file_atomically(path, text, FileSecrecy::kPlain);
  if (!written) return fail("{}: {}", path.string(), written.error());
  return ok();
}

// The keys of the [Desktop Entry] group that decide about log-on; Exec as
// written, the others with their string escapes undone.
struct DesktopEntryKeys {
  std::string exec;
  std::string hidden;
  std::string gnome_enabled;
};

std::string unescape_string_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      // Covers the doubled backslash, which yields one, and unknown escapes, which yield the
      // character after the backslash.
      default:
        out += value[i];
    }
  }
  return out;
}

DesktopEntryKeys read_desktop_entry(std::string_view text) {
  DesktopEntryKeys keys;
  bool in_main_group = false;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = trim(text.substr(0, end));
    // Without a final newline the last line is the whole rest, and the empty view then ends the
    // loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    auto equals = line.find('=');
    if (!in_main_group || line.starts_with('#') || equals == std::string_view::npos) continue;
    auto key = trim(line.substr(0, equals));
    auto raw = trim(line.substr(equals + 1));
    auto value = unescape_string_value(raw);
    // Kept raw because parse_desktop_entry_exec undoes the string escapes itself; doing it here as
    // well would strip a second layer of backslashes. When a key is repeated, its last line wins.
    if (key == "Exec") keys.exec = std::string(raw);
    if (key == "Hidden") keys.hidden = ascii_lower(value);
    if (key == "X-GNOME-Autostart-enabled") keys.gnome_enabled = ascii_lower(value);
  }
  return keys;
}

}  // namespace

// Splits an Exec value back into arguments, undoing desktop_entry_exec. Quoted and bare parts that
// touch form one word: a" b"c gives the single argument a bc. An empty value gives an empty list,
// an unclosed quote gives none, and a single % stays in its word as written.
std::optional<std::vector<std::string>> parse_desktop_entry_exec(std::string_view raw) {
  auto unescaped = unescape_string_value(raw);
  std::string_view value = unescaped;
  std::vector<std::string> argv;
  std::string current;
  bool in_word = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '"') {
      // Set before any character is read, so that a pair of quotes with nothing inside still
      // yields an empty argument.
      in_word = true;
      for (++i;; ++i) {
        if (i == value.size()) return std::nullopt;  // an unclosed quote
        if (value[i] == '"') break;
        // Only the four characters that quote_argument escapes lose their backslash; before
        // anything else it is an ordinary character.
        if (value[i] == '\\' && i + 1 < value.size() &&
            std::string_view("\"`$\\").find(value[i + 1]) != std::string_view::npos)
          ++i;
        current += value[i];
        if (value[i] == '%') {
          if (i + 1 < value.size() && value[i + 1] == '%') ++i;
        }
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) argv.push_back(std::exchange(current, {}));
      in_word = false;
      continue;
    }
    in_word = true;
    current += c;
    if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
  }
  if (in_word) argv.push_back(std::move(current));
  return argv;
}

// Each argument is quoted by itself, then the string escapes go over the joined line; the other
// order would leave the quoting backslashes unescaped.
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
      return fail("路径不是有效的 UTF-8，桌面环境无法启动它: {}", utf8_lossy(arg));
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
  // An unset, empty or relative value is ignored in favour of .config under HOME.
  if (config_home && fs::path(config_home).is_absolute()) {
    base = config_home;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("无法确定用户配置目录: HOME 未设置");
    base = fs::path(home) / ".config";
  }
  return base / "autostart" / (name + ".desktop");
}

// Every failure of the three names the entry the same way, whatever step
// failed: the page shows the text as it is.
Status enable_autostart(const std::string& name, std::span<const std::string> args) {
  auto written = [&]() -> Status {
    fs::path path = QM_TRY(autostart_entry_path(name));
    // The executable goes first because autostart_enabled compares the first word of Exec with it.
    std::vector<std::string> argv{QM_TRY(current_executable())};
    argv.insert(argv.end(), args.begin(), args.end());
    return write_entry_file(path, QM_TRY(autostart_entry_text(name, argv)));
  }();
  if (!written) return fail("写入开机自启动项失败: {}", written.error());
  return ok();
}

Status disable_autostart(const std::string& name) {
  auto path = autostart_entry_path(name);
  if (!path) return fail("删除开机自启动项失败: {}", path.error());
  std::error_code error;
  // A missing file is not an error to fs::remove, so turning off an entry that does not exist
  // succeeds.
  fs::remove(*path, error);
  if (error) return fail("删除开机自启动项失败: {}", error.message());
  return ok();
}

Result<bool> autostart_enabled(const std::string& name, std::span<const std::string> args) {
  auto enabled = [&]() -> Result<bool> {
    fs::path path = QM_TRY(autostart_entry_path(name));
    if (!path_exists(path)) return false;
    auto text = QM_TRY(read_whole_file(path));
    auto entry = read_desktop_entry(text);
    // Keys absent from the file are empty strings here and do not turn the entry off.
    if (entry.hidden == "true" || entry.gnome_enabled == "false") return false;
    auto argv = parse_desktop_entry_exec(entry.exec);
    // An Exec that is missing or cannot be split reads as off, not as a failure. The emptiness
    // test must come before the access to the first word.
    if (!argv || argv->empty() || (*argv)[0] != QM_TRY(current_executable())) return false;
    // Order and extra arguments do not matter, and an empty list of wanted arguments is met by any
    // entry of this executable.
    return std::ranges::all_of(args, [&](const std::string& wanted) {
      return std::ranges::find(argv->begin() + 1, argv->end(), wanted) != argv->end();
    });
  }();
  if (!enabled) return fail("读取开机自启动项失败: {}", enabled.error());
  return enabled;
}

}  // namespace qm::platform
