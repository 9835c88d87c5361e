/*
 * Decodes the embedded logo and scales it to the icon size; a missing or undecodable logo gives
 * null.
 */
#include "app/shell/app_icon.h"

#include "app/shell/embedded_assets.h"

namespace qm::app::shell {

GdkPixbuf* new_app_icon() {
  const Asset* logo = find_asset(embedded_assets(), "/logo.png");
  if (!logo || logo->path != "/logo.png") return nullptr;
  GdkPixbuf* icon = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(logo->bytes.data()), logo->bytes.size(), nullptr);
  // The loader is closed even after a failed write, as it must be before its release. It owns the
  // full image, while the scaled copy belongs to the caller.
  if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
    if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader))
      icon = gdk_pixbuf_scale_simple(full, 32, 32, GDK_INTERP_BILINEAR);
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace qm::app::shell
