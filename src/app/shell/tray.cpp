/*
 * Puts the application's icon and menu into the desktop's tray through the appindicator library,
 * and asks the session bus whether a tray host is there to show it. build_tray wires the menu
 * items to the caller's two actions, then names the icon that tray_icon_folder has written to
 * disk, or a themed one when that gave an empty path. tray_host_present stands apart: it builds
 * nothing and asks the bus afresh on each call.
 */
#include "app/shell/tray.h"

#include <filesystem>
#include <string>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "app/shell/app_icon.h"
#include "base/identity.h"
#include "base/log.h"

namespace qm::app::shell {
namespace {

// The item keeps the bare pointer `action` and calls through it on every activation, so the
// function object must outlive the menu.
void add_item(GtkWidget* menu, const char* id, const char* text, std::function<void()>* action) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  gtk_widget_set_name(item, id);
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer action) {
                     (*static_cast<std::function<void()>*>(action))();
                   }),
                   action);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// The indicator takes icons by name from a folder: the window's icon is saved
// into a folder of the user's runtime folder for it. Falls back to a themed icon.
constexpr const char* kFallbackIcon = "applications-system";
constexpr const char* kIconName = "quenlow-tray";

std::string tray_icon_folder() {
  // An empty result means no icon file: the caller then takes kFallbackIcon and sets no theme
  // path. A missing icon ends here without a log line, a failed save is logged.
  GdkPixbuf* icon = new_app_icon();
  if (!icon) return {};
  auto folder =
      std::filesystem::path(g_get_user_runtime_dir()) / std::string(identity::kPackageName);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  GError* failure = nullptr;
  bool saved = !error && gdk_pixbuf_save(icon, (folder / (std::string(kIconName) + ".png")).c_str(),
                                         "png", &failure, nullptr);
  g_object_unref(icon);
  if (!saved) {
    // `failure` is set by the pixbuf writer alone. If the folder could not be made, the save is
    // never tried and the text comes from `error`.
    log::get(log::kShell)
        .warn("保存托盘图标失败: {}", failure ? failure->message : error.message());
    if (failure) g_error_free(failure);
    return {};
  }
  return folder.string();
}

// One call on the session bus, answered within half a second or taken as no.
GVariant* call_bus(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                   const char* method, GVariant* arguments, const GVariantType* reply) {
  // The floating `arguments` are consumed by the call. A reply of another type than `reply` counts
  // as an error and gives null, so callers can unpack the result without checking its shape.
  return g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, reply,
                                     G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
}

}  // namespace

bool tray_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
  bool present = false;
  if (GVariant* owned =
          call_bus(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"))) {
    // g_variant_get writes a gboolean, which is wider than bool, so `present` cannot be its
    // target.
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    present = has_owner;
  }
  // A watcher without a host shows nothing either.
  if (present) {
    // If this call fails or the value is no boolean, `present` stays true from the owner check.
    // The two calls can hold the caller for up to a second together.
    if (GVariant* host =
            call_bus(bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                     "Get", g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"),
                     G_VARIANT_TYPE("(v)"))) {
      GVariant* value = nullptr;
      g_variant_get(host, "(v)", &value);
      if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        present = g_variant_get_boolean(value);
      if (value) g_variant_unref(value);
      g_variant_unref(host);
    }
  }
  g_object_unref(bus);
  return present;
}

void build_tray(TrayActions actions) {
  // The tray lives as long as the application.
  auto* kept = new TrayActions(std::move(actions));
  GtkWidget* menu = gtk_menu_new();
  add_item(menu, "show", "显示窗口", &kept->show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  add_item(menu, "quit", "退出应用", &kept->quit);
  gtk_widget_show_all(menu);

  auto icon_folder = tray_icon_folder();
  AppIndicator* indicator =
      app_indicator_new("main-tray", icon_folder.empty() ? kFallbackIcon : kIconName,
                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // The indicator looks for kIconName as a file in this folder, which is why the icon was saved as
  // "quenlow-tray.png".
  if (!icon_folder.empty()) app_indicator_set_icon_theme_path(indicator, icon_folder.c_str());
  const std::string title(identity::kWindowTitle);
  app_indicator_set_title(indicator, title.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

}  // namespace qm::app::shell
