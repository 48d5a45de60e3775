// The keyboard focus of the program's windows as the X server moves it.
// GDK's own focus events also report a keyboard grab as a loss (the grab of
// a global shortcut's key, a window manager's) and, on a screen without a
// window manager, the pointer's passing over a window; neither moves the
// focus to another window. Kept apart from the shell, since Xlib's macros
// clash with ordinary names.
#pragma once

#include <gdk/gdk.h>

#include <functional>

namespace morva::platform::desktop {

class X11FocusWatch {
 public:
  // Runs on the main thread for a toplevel of this program each time the
  // focus moves into it or out of it (to another window, or to none).
  using Changed = std::function<void(GdkWindow* toplevel, bool focused)>;

  // Watches the default display from now on; GTK must have started.
  explicit X11FocusWatch(Changed changed);
  ~X11FocusWatch();
  X11FocusWatch(const X11FocusWatch&) = delete;
  X11FocusWatch& operator=(const X11FocusWatch&) = delete;

 private:
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  Changed changed_;
};

// Whether the X server gives the keyboard focus to this toplevel (or a
// window inside it) now: the server's answer, not the last event heard.
bool x11_has_focus(GdkWindow* toplevel);

}  // namespace morva::platform::desktop
