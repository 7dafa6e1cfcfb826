// window.h — the window back end (display_window.cpp, in platform_window): an SDL2 window, and
// the options it alone has, which the session's Config knows nothing of.
#pragma once

#include <functional>
#include <string>

#include "platform/display.h"
#include "platform/filter.h"

namespace platform {

struct WindowOptions {
    int scale = 0;  // the window in whole multiples of 320x200; 0: fit the desktop
    bool fullscreen = false;
    bool aspect = true;          // 320x200 shown as 4:3
    bool integer_scale = false;  // whole factors only, letterboxed
    bool vsync = false;          // frames shown on the display's refresh; the scene keeps 70 Hz
    bool mouse = true;           // a drag in the window turns as the arrow keys do
    int monitor = 0;             // the display (monitor) the window opens on, from 0
    uint32_t window_id = 0;      // draw in this X11 window of another program's; 0: our own window
    std::string icon_path;       // the window's icon, a PNG; empty: none
    ScreenFilter filter;         // how the window shows the picture (filter.h); never in a frame or dump
    // What the window title says about the scene (its name, the lit-model scene's fill mode);
    // asked once per pass. None: the title names the program alone.
    std::function<std::string()> scene_title;
    // Why the run is slow, asked by the window once a second while it shows fewer passes a
    // second than the demo runs at (platform/title.h): a few words for a message, or empty
    // when the scene is not the cause. None: nothing is said.
    std::function<std::string()> slow_reason;
};

// The window's options, read at each open: the driver sets them before the run.
WindowOptions& window_options();
Display& window_display();

}  // namespace platform
