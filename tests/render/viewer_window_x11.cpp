// viewer_window_x11: the few Xlib calls of the viewer's test helpers.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <poll.h>

#include "render/viewer_window.h"

// The Xlib and GLX calls behind the viewer helpers: they name the display and drawable of the
// current GL context, flush and await events, and place or measure windows.
Display *viewer_x_current_display() {
    return glXGetCurrentDisplay();
}

unsigned long viewer_x_current_drawable() {
    return glXGetCurrentDrawable();
}

void viewer_x_sync(Display *display) {
    XSync(display, False);
}

void viewer_x_wait(Display *display, int ms) {
    // Events already read into Xlib's queue no longer make the socket readable, so polling then
    // could sleep the full ms.
    if (XPending(display) > 0) return;
    pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, ms);
}

void viewer_x_to_root(Display *display, unsigned long window, int x, int y, int *root_x,
                      int *root_y) {
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, root_x, root_y,
                          &child);
}

ViewerXGeometry viewer_x_geometry(Display *display, unsigned long window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return {0, 0, 0, 0};
    return {a.x, a.y, a.width, a.height};
}
