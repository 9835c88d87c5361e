/*
 * Holds a fixed list of plug-in and operation pairs and tests call names against it by a linear
 * search. The list is constant, so lookups need no lock. A grant says only that a call may go
 * ahead: the plug-in router asks here first, and a granted operation it has no branch for, such as
 * "plugin:menu|popup", still fails there. The array's declared size must change with its rows: a
 * larger number would add entries with empty names that count as operations, and a smaller one
 * does not compile.
 */
#include "app/plugin_grant.h"

#include <algorithm>
#include <array>

namespace qm::app {
namespace {

// The grant of window `main`, for local content only. `shell_version` is the
// operation that reports the desktop shell's own version.
constexpr std::array<GrantEntry, 126> kGrant{{
    // app
    {"app", "bundle_type"},
    {"app", "identifier"},
    {"app", "name"},
    {"app", "register_listener"},
    {"app", "remove_listener"},
    {"app", "version"},
    {"app", "shell_version"},
    // autostart
    {"autostart", "disable"},
    {"autostart", "enable"},
    {"autostart", "is_enabled"},
    // dialog
    {"dialog", "open"},
    // event
    {"event", "emit"},
    {"event", "emit_to"},
    {"event", "listen"},
    {"event", "unlisten"},
    // fs
    {"fs", "exists"},
    {"fs", "mkdir"},
    {"fs", "read"},
    {"fs", "read_dir"},
    {"fs", "read_file"},
    {"fs", "read_text_file"},
    {"fs", "read_text_file_lines"},
    {"fs", "read_text_file_lines_next"},
    {"fs", "write"},
    {"fs", "scope-app-index", false},
    {"fs", "scope-app-recursive", false},
    // image
    {"image", "from_bytes"},
    {"image", "from_path"},
    {"image", "new"},
    {"image", "rgba"},
    {"image", "size"},
    // menu
    {"menu", "append"},
    {"menu", "create_default"},
    {"menu", "get"},
    {"menu", "insert"},
    {"menu", "is_checked"},
    {"menu", "is_enabled"},
    {"menu", "items"},
    {"menu", "new"},
    {"menu", "popup"},
    {"menu", "prepend"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "set_accelerator"},
    {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"},
    {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"},
    {"menu", "set_checked"},
    {"menu", "set_enabled"},
    {"menu", "set_icon"},
    {"menu", "set_text"},
    {"menu", "text"},
    // notification
    {"notification", "batch"},
    {"notification", "cancel"},
    {"notification", "check_permissions"},
    {"notification", "create_channel"},
    {"notification", "delete_channel"},
    {"notification", "get_active"},
    {"notification", "get_pending"},
    {"notification", "is_permission_granted"},
    {"notification", "list_channels"},
    {"notification", "notify"},
    {"notification", "permission_state"},
    {"notification", "register_action_types"},
    {"notification", "register_listener"},
    {"notification", "remove_active"},
    {"notification", "request_permission"},
    {"notification", "show"},
    // path
    {"path", "basename"},
    {"path", "dirname"},
    {"path", "extname"},
    {"path", "is_absolute"},
    {"path", "join"},
    {"path", "normalize"},
    {"path", "resolve"},
    {"path", "resolve_directory"},
    // process
    {"process", "exit"},
    {"process", "restart"},
    // resources
    {"resources", "close"},
    // shell
    {"shell", "execute"},
    {"shell", "kill"},
    {"shell", "open"},
    {"shell", "spawn"},
    {"shell", "stdin_write"},
    // tray
    {"tray", "get_by_id"},
    {"tray", "new"},
    {"tray", "remove_by_id"},
    {"tray", "set_icon"},
    {"tray", "set_icon_as_template"},
    {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"},
    {"tray", "set_temp_dir_path"},
    {"tray", "set_title"},
    {"tray", "set_tooltip"},
    {"tray", "set_visible"},
    // webview
    {"webview", "get_all_webviews"},
    {"webview", "internal_toggle_devtools"},
    {"webview", "webview_position"},
    {"webview", "webview_size"},
    // window
    {"window", "available_monitors"},
    {"window", "current_monitor"},
    {"window", "cursor_position"},
    {"window", "get_all_windows"},
    {"window", "inner_position"},
    {"window", "inner_size"},
    {"window", "internal_toggle_maximize"},
    {"window", "is_always_on_top"},
    {"window", "is_closable"},
    {"window", "is_decorated"},
    {"window", "is_enabled"},
    {"window", "is_focused"},
    {"window", "is_fullscreen"},
    {"window", "is_maximizable"},
    {"window", "is_maximized"},
    {"window", "is_minimizable"},
    {"window", "is_minimized"},
    {"window", "is_resizable"},
    {"window", "is_visible"},
    {"window", "monitor_from_point"},
    {"window", "outer_position"},
    {"window", "outer_size"},
    {"window", "primary_monitor"},
    {"window", "scale_factor"},
    {"window", "theme"},
    {"window", "title"},
}};

}  // namespace

// The span views static storage, so it stays valid for the whole run. It includes the scope rows,
// so a caller that lists operations must check is_operation itself.
std::span<const GrantEntry> main_window_grant() {
  return kGrant;
}

// Splits the name into plug-in and operation and looks for a row that equals both, with case
// significant. For "plugin:app|version" the prefix of 7 characters is removed, the bar is found at
// index 3 of "app|version", and the parts "app" and "version" match a row. A name in any other
// form is answered false, not reported as an error.
bool is_granted(std::string_view call_name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!call_name.starts_with(kPrefix)) return false;
  call_name.remove_prefix(kPrefix.size());
  // The first bar splits the name, and later ones stay in the operation: "app|version|x" gives the
  // operation "version|x", which matches no row.
  auto bar = call_name.find('|');
  // Without a bar there is no operation to look up, so a plug-in cannot be granted as a whole.
  if (bar == std::string_view::npos) return false;
  std::string_view plugin = call_name.substr(0, bar);
  std::string_view operation = call_name.substr(bar + 1);
  return std::ranges::any_of(kGrant, [&](const GrantEntry& entry) {
    // The flag keeps scope rows from granting a call: "plugin:fs|scope-app-index" equals a row in
    // both parts and is still refused.
    return entry.is_operation && entry.plugin == plugin && entry.name == operation;
  });
}

}  // namespace qm::app
