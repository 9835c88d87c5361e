#pragma once
// The application's 32 x 32 icon, drawn from the front end's logo: the window
// and the tray show the same one.

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace qm::app::shell {

// A new reference to the icon, or null when the front end has no logo.
GdkPixbuf* new_app_icon();

}  // namespace qm::app::shell
