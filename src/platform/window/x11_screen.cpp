/*
 * Asks the X server directly about things SDL does not report: whether a window manager runs, and
 * where the window really is. Both questions first get the X11 handles from SDL, and fall back to
 * a fixed answer when there are none.
 */
#include "platform/window/x11_screen.h"

#include <SDL.h>
#include <SDL_syswm.h>

// Xlib's macros (None, KeyPress, Status ...) stay in this file, which the build keeps out of the
// batched sources.
#if TWOTAPS_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace twotaps::platform {

#if TWOTAPS_HAVE_X11
namespace {

bool x11Info(SDL_Window* window, SDL_SysWMinfo& info) {
    // SDL checks this version before it fills the struct, so it must be set first.
    SDL_VERSION(&info.version);
    return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

bool windowManagerRunning(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11Info(window, info)) return true;
    Display* display = info.info.x11.display;
    // A window manager names its check window in this root property (EWMH).
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    // The atom was looked up without creating it; if nobody has ever named it, no window manager
    // has set the property.
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &left, &data) == Success &&
                       type == XA_WINDOW && items == 1;
    // Xlib allocates the data even when its type is not the expected one.
    if (data) XFree(data);
    return found;
}

std::optional<SDL_Rect> x11WindowGeometry(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11Info(window, info)) return std::nullopt;
    Display* display = info.info.x11.display;
    // Waits until the server has handled the requests sent so far, so the answer includes them.
    XSync(display, False);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's corner is translated to the root.
    XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return SDL_Rect{x, y, attributes.width, attributes.height};
}

#else
bool windowManagerRunning(SDL_Window*) { return true; }
std::optional<SDL_Rect> x11WindowGeometry(SDL_Window*) { return std::nullopt; }
#endif

}  // namespace twotaps::platform
