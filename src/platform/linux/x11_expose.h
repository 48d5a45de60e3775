// The parts of the program's windows that the X server uncovers: where a
// menu, a tooltip or another window lay until it closed or moved. GDK
// invalidates them, but a web view that composites its page in the
// accelerated mode leaves them blank (the window's plain background) until
// it is itself asked to draw there. Kept apart from the shell, since Xlib's
// macros clash with ordinary names.
#pragma once

#include <gdk/gdk.h>

#include <functional>

namespace morva::platform::desktop {

class X11ExposeWatch {
 public:
  // Runs on the main thread, before GDK handles the event, for a toplevel
  // of this program that was partly uncovered.
  using Exposed = std::function<void(GdkWindow* toplevel)>;

  // Watches the default display from now on; GTK must have started.
  explicit X11ExposeWatch(Exposed exposed);
  ~X11ExposeWatch();
  X11ExposeWatch(const X11ExposeWatch&) = delete;
  X11ExposeWatch& operator=(const X11ExposeWatch&) = delete;

 private:
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  Exposed exposed_;
};

}  // namespace morva::platform::desktop
