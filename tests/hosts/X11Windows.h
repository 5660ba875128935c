#pragma once

// Looking at the windows of an app that runs under its own Xvfb server.

#include <X11/Xlib.h>

#include <functional>

namespace hosts
{
// Windows come and go while an app starts: one found in the tree may be gone when it is asked
// about next. Xlib's default handler ends the whole test process on that error; the search just
// skips such a window.
inline int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// The first window at or below `window` that `matches`, searched depth first.
inline Window findWindow (Display* display, Window window, const std::function<bool (Display*, Window)>& matches)
{
    XSetErrorHandler (ignoreXErrors);

    if (matches (display, window))
        return window;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findWindow (display, children[i], matches);
        if (children != nullptr)
            XFree (children);
    }

    return found;
}
} // namespace hosts
