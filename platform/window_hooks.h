// window_hooks.h — what the window display lends a viewer that drives it (replay.cpp): its
// events first, a strip of its own below the picture to draw in, and its event loop and redraw.
#pragma once

#include <SDL.h>

#include <functional>

#include "platform/display.h"

namespace platform {

// Sees every window event first; true keeps it from the window (and the scene).
void set_window_event_filter(std::function<bool(const SDL_Event&)> filter);
// Rows of the window below the picture kept for a strip (from the next open on), and what
// draws into it, given the strip's place, each time the window is drawn. 0: none.
void set_window_strip(int rows, std::function<void(SDL_Renderer*, const SDL_Rect& strip)> draw);
// Whether the window, from its next open on, scales the picture itself where the renderer
// draws in software (the default), or leaves it to the renderer whatever it is (to compare).
void set_window_cpu_scaling(bool allowed);
// Handles the window's events until the deadline.
void window_pump(Clock::time_point deadline);
// Draws the frame on show and the strip again, and brings the title up to date.
void window_redraw();

}  // namespace platform
