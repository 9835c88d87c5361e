#include "commands/updates/install_terminal.h"

#include "platform/terminal_window.h"

namespace qm::commands::updates {
namespace {

// Both scripts are constants: nothing from a call or a file is ever put into
// a text that a shell runs. `line` writes one line in an ANSI colour (36
// cyan, 37 white, 33 yellow, 32 green).
constexpr std::string_view kNodeWizard = R"sh(line() { printf '\033[%sm%s\033[0m\n' "$1" "$2"; }
line 36 '========================================'
line 37 '    Node.js 安装向导'
line 36 '========================================'
echo
line 33 '请从以下地址下载安装 Node.js:'
line 32 'https://nodejs.org/en/download'
echo
xdg-open 'https://nodejs.org/en/download' >/dev/null 2>&1 &
echo
line 32 '安装完成后请重启 Tessaro Quenlow'
echo
printf '按回车键关闭此窗口: '
read -r answer
)sh";

// Into the user's own npm folder, which needs no elevation; the manager
// finds an `openclaw` in ~/.npm-global/bin.
constexpr std::string_view kOpenClawWizard = R"sh(line() { printf '\033[%sm%s\033[0m\n' "$1" "$2"; }
line 36 '========================================'
line 37 '    OpenClaw 安装向导'
line 36 '========================================'
echo
line 33 '正在安装 OpenClaw...'
npm install -g --prefix "$HOME/.npm-global" openclaw@latest
echo
echo '初始化配置...'
"$HOME/.npm-global/bin/openclaw" config set gateway.mode local
echo
line 32 '安装完成！'
"$HOME/.npm-global/bin/openclaw" --version
echo
printf '按回车键关闭此窗口: '
read -r answer
)sh";

}  // namespace

std::optional<std::string_view> install_wizard_script(std::string_view install_type) {
  if (install_type == "nodejs") return kNodeWizard;
  if (install_type == "openclaw") return kOpenClawWizard;
  return std::nullopt;
}

Result<std::string> open_install_terminal(const std::string& install_type) {
  auto script = install_wizard_script(install_type);
  if (!script) return fail("未知的安装类型: {}", install_type);
  QM_TRY_STATUS(platform::open_terminal_window(std::string(*script)));
  return std::string("已打开安装终端");
}

}  // namespace qm::commands::updates
