#include "platform/linux/x11_focus.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace morva::platform::desktop {

namespace {

// Whether the event moves the focus into the window (or one of its
// descendants) from outside, or from there to outside. A grab's own events
// (the grab taking the keyboard and giving it back) leave the focus where it
// was; the window's inside (Inferior) is still the window; and the pointer's
// kinds only tell where keys go while the focus rests on the root window,
// which is no focus of the window's own. Focus moves made while someone
// holds a grab count: they are real.
bool moves_focus(int mode, int detail) {
  const bool normal = mode == NotifyNormal || mode == NotifyWhileGrabbed;
  const bool crosses = detail == NotifyAncestor || detail == NotifyVirtual || detail == NotifyNonlinear ||
                       detail == NotifyNonlinearVirtual;
  return normal && crosses;
}

int xinput_opcode(Display* display) {
  int opcode = -1, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return -1;
  return opcode;
}

}  // namespace

X11FocusWatch::X11FocusWatch(Changed changed) : changed_(std::move(changed)) {
  gdk_window_add_filter(nullptr, &X11FocusWatch::filter, this);
}

X11FocusWatch::~X11FocusWatch() { gdk_window_remove_filter(nullptr, &X11FocusWatch::filter, this); }

// GDK reads either the core events or, where XInput 2 is there, its own;
// the fields that matter are the same.
GdkFilterReturn X11FocusWatch::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* e = static_cast<XEvent*>(xevent);
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return GDK_FILTER_CONTINUE;
  Window window = 0;
  bool in = false;
  int mode = 0, detail = 0;
  if ((e->type == FocusIn || e->type == FocusOut) && !e->xfocus.send_event) {
    window = e->xfocus.window;
    in = e->type == FocusIn;
    mode = e->xfocus.mode;
    detail = e->xfocus.detail;
  } else if (e->type == GenericEvent && (e->xcookie.evtype == XI_FocusIn || e->xcookie.evtype == XI_FocusOut) &&
             e->xcookie.data) {
    static const int opcode = xinput_opcode(gdk_x11_display_get_xdisplay(display));
    if (e->xcookie.extension != opcode) return GDK_FILTER_CONTINUE;
    const auto* f = static_cast<const XIFocusInEvent*>(e->xcookie.data);
    if (f->send_event) return GDK_FILTER_CONTINUE;
    window = f->event;
    in = e->xcookie.evtype == XI_FocusIn;
    mode = f->mode;
    detail = f->detail;
  } else {
    return GDK_FILTER_CONTINUE;
  }
  if (!moves_focus(mode, detail)) return GDK_FILTER_CONTINUE;
  GdkWindow* gdk = gdk_x11_window_lookup_for_display(display, window);
  if (gdk && gdk_window_get_window_type(gdk) == GDK_WINDOW_TOPLEVEL) {
    static_cast<X11FocusWatch*>(self)->changed_(gdk, in);
  }
  return GDK_FILTER_CONTINUE;
}

bool x11_has_focus(GdkWindow* toplevel) {
  if (!toplevel) return false;
  GdkDisplay* display = gdk_window_get_display(toplevel);
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(gdk_x11_display_get_xdisplay(display), &focus, &revert);
  GdkWindow* at = focus > PointerRoot ? gdk_x11_window_lookup_for_display(display, focus) : nullptr;
  return at && gdk_window_get_toplevel(at) == toplevel;
}

}  // namespace morva::platform::desktop
