// The window-manager atoms an X server without a window manager lacks, defined before the
// framework first connects to the display.
#pragma once

#include <cstdlib>
#include <initializer_list>

#include <dlfcn.h>

// The framework looks the window-manager atoms up once, when it first connects to the display,
// and only if they exist; on a server that has never run a window manager (a kiosk, a virtual
// display, a bare server under a test or a headless render) they do not, and every window it then
// creates names them as atom 0 in its properties. X answers with BadAtom, and in a plug-in the
// framework installs no X error handler of its own, so unless the host has one Xlib's default
// handler ends the whole process: the host and its unsaved session with it.
//
// Constructing this defines them, as a window manager would have, on a connection of its own. It
// must exist before the framework's first connection (the plug-in window holds one as its first
// member) and stays open while it lives: a server that resets when its last client leaves would
// otherwise forget the atoms before the framework has read them. Xlib is loaded at run time, as
// the framework does, so nothing links against it; with no display, nothing happens.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        if (std::getenv("DISPLAY") == nullptr ||
            (x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL)) == nullptr)
            return;

        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        const auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        const auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr || (display = openDisplay(nullptr)) == nullptr)
            return;

        // Every atom the framework reads only if it exists when it connects.
        for (const char* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            internAtom(display, name, 0 /* create it if missing */);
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
