// The floor of the window's first paint: a bare GTK window of the manager's
// size with a WebKitGTK 4.1 view showing a trivial page on the manager's light
// background, nothing else (no scheme handler, no scripts, no tray).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><style>html,body{margin:0;background:#f5f5f7;"
    "font-family:sans-serif}div{width:220px;height:800px;background:#e0e0e6}</style>"
    "</head><body><div><p>A trivial page: a sidebar-sized block and a few lines of text, enough "
    "for the view to count it as visually non-empty as soon as it is laid out. The quick brown "
    "fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. The quick brown "
    "fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog.</p></div>"
    "</body></html>";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(window, 1200, 800);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  GdkRGBA background{};
  gdk_rgba_parse(&background, "#f5f5f7");
  webkit_web_view_set_background_color(view, &background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Painted like the manager's window before its page draws.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #f5f5f7; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_main();
  return 0;
}
