#include "app/shell/tray.h"

#include <string>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "app/identity.h"

namespace qm::app::shell {
namespace {

void add_item(GtkWidget* menu, const char* id, const char* text, std::function<void()>* action) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  gtk_widget_set_name(item, id);
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer action) {
                     (*static_cast<std::function<void()>*>(action))();
                   }),
                   action);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

}  // namespace

void build_tray(TrayActions actions) {
  // The tray lives as long as the application.
  auto* kept = new TrayActions(std::move(actions));
  GtkWidget* menu = gtk_menu_new();
  add_item(menu, "show", "显示窗口", &kept->show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  add_item(menu, "quit", "退出应用", &kept->quit);
  gtk_widget_show_all(menu);

  AppIndicator* indicator =
      app_indicator_new("main-tray", "applications-system", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  const std::string title(identity::kWindowTitle);
  app_indicator_set_title(indicator, title.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

}  // namespace qm::app::shell
