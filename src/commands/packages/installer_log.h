#pragma once
// The installer log: every step of downloading, unpacking, deploying,
// updating and removing as one line, written to the process log, the manager
// log and, while an install or update started from the page runs, to the page
// as `installer:log` events.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "commands/line_forwarder.h"

namespace qm::commands::packages {

// Payload of `installer:log`: one line alone in `line`, two or more in `lines`.
using InstallerLogPayload = LogLinesPayload;

// One line of text formed already. Never fails; a destination that cannot
// take the line loses it silently.
void installer_log_string(std::string_view text);

// One line formed from a format string and its arguments:
// installer_log("[安装] 已下载 {}", name).
template <class... Args>
void installer_log(fmt::format_string<Args...> pattern, Args&&... args) {
  installer_log_string(fmt::format(pattern, std::forward<Args>(args)...));
}

// "[进度] step|percent|label": a progress line the page turns into a bar.
void installer_progress(std::string_view step, std::uint8_t percent, std::string_view label);

// Forwards installer lines to the window `main` while an installer operation's
// claim holds it running (see installer/installer_busy.h), in batches of at most 16 (a
// partial batch goes after 180 ms of quiet).
LineForwarder& installer_log_forwarder();

// Sends a batch to the window `main` when it exists and is shown, else drops
// it; the batch is empty afterwards.
void emit_installer_log(std::vector<std::string>& batch);

// Every white-space separated word that begins with an address of any
// scheme ("https://", "file://", "ftp://", ...) replaced by "[已隐藏链接]", the words joined by
// single blanks. Applied to error texts before they are logged or answered: addresses may carry
// signed tokens.
std::string mask_links(std::string_view text);

}  // namespace qm::commands::packages
