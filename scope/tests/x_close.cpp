// What a window manager's close button does: WM_DELETE_WINDOW to a top-level window. Apart
// from the tests' other sources, since Xlib's macros clash with the toolkit's names.
#include <X11/Xlib.h>

bool closeAsTheWindowManagerDoes(unsigned long window) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = static_cast<Window>(window);
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(dpy, e.xclient.window, False, NoEventMask, &e) != 0;
  XFlush(dpy);
  XCloseDisplay(dpy);
  return sent;
}
