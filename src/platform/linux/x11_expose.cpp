/*
 * Hands the callback each toplevel of this program that gets an X Expose event, through a GDK
 * filter that lives as long as the object and lets GDK process every event as usual.
 */
#include "platform/linux/x11_expose.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace morva::platform::desktop {

X11ExposeWatch::X11ExposeWatch(Exposed exposed) : exposed_(std::move(exposed)) {
  gdk_window_add_filter(nullptr, &X11ExposeWatch::filter, this);
}

// Removal matches function and data together, so both must equal what the constructor passed.
X11ExposeWatch::~X11ExposeWatch() { gdk_window_remove_filter(nullptr, &X11ExposeWatch::filter, this); }

GdkFilterReturn X11ExposeWatch::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* e = static_cast<XEvent*>(xevent);
  if (e->type != Expose) return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return GDK_FILTER_CONTINUE;
  GdkWindow* gdk = gdk_x11_window_lookup_for_display(display, e->xexpose.window);
  if (gdk && gdk_window_get_window_type(gdk) == GDK_WINDOW_TOPLEVEL) {
    static_cast<X11ExposeWatch*>(self)->exposed_(gdk);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace morva::platform::desktop
