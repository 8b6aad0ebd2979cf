// For tests that put windows on a virtual X display: the window-manager atoms a bare server lacks.
#pragma once

#include <cstdlib>
#include <initializer_list>

#include <dlfcn.h>

namespace TestDisplay
{
// A bare X server (the virtual one the tests run under, with no window manager) has not defined
// the window-manager atoms yet. The framework looks them up once, when it first connects, and then
// names the missing ones (as atom 0) in the properties of every window it creates; Xlib ends the
// process on the resulting error. Define them before the framework connects, as a window manager
// would have, and keep this connection open until the framework has shut down: a virtual server
// resets, forgetting its atoms, when its last client leaves. Construct it first in main().
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        if (std::getenv("DISPLAY") == nullptr || (x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL)) == nullptr)
            return;

        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        const auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        const auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr || (display = openDisplay(nullptr)) == nullptr)
            return;

        for (const char* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            internAtom(display, name, 0);
    }

    // Closes the connection but keeps Xlib loaded: the framework unloads its own handle at shut-down,
    // and Xlib's process-wide caches (locale and resource tables) would then look leaked to a leak
    // checker that runs at exit.
    ~WindowManagerAtoms()
    {
        using CloseDisplay = int (*)(void*);
        if (display != nullptr)
            if (const auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay")))
                closeDisplay(display);
    }

    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

private:
    void* x11 = nullptr;
    void* display = nullptr;
};

} // namespace TestDisplay
