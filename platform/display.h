// display.h — a display back end: where the emulated VGA's picture shows and what paces its
// retrace, and the host its input goes to. Each back end is one whole file behind this
// interface; the driver names one in the session's Config and the session calls it without
// knowing which it is. A back end's own options are its own (the window's: window.h).
//
// The data path of a frame: the engine draws into d_buffer (320x200, one palette index a
// byte); dbuffer copies it to screen memory; at the next retrace the session hands screen
// memory, the DAC and the overscan colour to present, which turns them into the back end's
// own pixels (dac_to_argb in media.h) and puts them on show.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// What a back end's input does to the run, lent to it at open: it always speaks for the
// session running then, so a back end that stays open across sessions keeps it.
class Host {
  public:
    // A byte from the back end's keyboard for the keyboard controller, delivered at the next
    // retrace or input wait.
    virtual void key(uint8_t byte) = 0;
    // Ends the run as Escape would (the window was closed).
    virtual void escape() = 0;
    // The pause: the scene waits at its next retrace or input wait, seeing nothing of the
    // pause, and the display keeps the last frame on show; step lets exactly one pass run
    // while paused.
    virtual void toggle_pause() = 0;
    virtual void step() = 0;
    virtual bool paused() const = 0;
    // Starts a recording of the frames from now on into the capture folder under a fresh name,
    // in the config's record_format, or finishes the one running (the window's F11).
    virtual void toggle_capture() = 0;
    // The frame on show (320x200 screen memory and its DAC) as a PNG under a fresh number in
    // the capture folder, and in blocks beside it with the config's screenshot_scale (the
    // window's F12). Both say on stderr where they wrote, or why they could not.
    virtual void screenshot(const uint8_t* screen, const uint8_t* dac) = 0;
    // The profile readout on or off (the window's F3).
    virtual void toggle_profile() = 0;
    // The retrace the run is at.
    virtual int64_t tick() const = 0;

  protected:
    ~Host() = default;
};

class Display {
  public:
    // When the session starts, with what its input goes to. False, with *error set to one
    // line, if nothing can be shown.
    virtual bool open(Host& host, std::string* error) = 0;
    // At each retrace: shows 320x200 screen memory through the DAC with the overscan colour
    // around it; outside mode 13h (graphics false) the screen shows nothing of ours.
    virtual void present(const uint8_t* screen, const uint8_t* dac, uint8_t overscan, bool graphics) = 0;
    // Blocks until the start of the retrace after tick and returns that retrace's tick; a
    // retrace already running does not count. tick -1 starts the clock: tick 0 is now. Input
    // that arrives meanwhile goes to the host.
    virtual int64_t wait_retrace(int64_t tick) = 0;
    // While the run is paused, in place of wait_retrace: keeps the display alive (its input,
    // the frame on show) for a tick at most. Its clock stands still from the first idle on, so
    // that after resume the next retrace comes a tick after the last one before the pause.
    virtual void idle() {}
    virtual void resume() {}
    // When the session stops.
    virtual void close() = 0;
    // True when someone watches it in real time; a run on a display nobody watches stops by
    // itself (default_frames) and may show its progress on the terminal.
    virtual bool watched() const = 0;

  protected:
    ~Display() = default;
};

// The back ends, one file each.
Display& headless_display();  // display_headless.cpp: nothing shown, every retrace at once
// window.h, display_window.cpp: an SDL2 window (link platform_window)
// display_web.cpp, in the WebAssembly build only: the web page's canvas, paced by the page's
// clock, or stepped (each retrace when the page's driver grants it, ticks as headless).
Display& web_display();
Display& web_step_display();

// The clock of the back ends that keep real time: the VGA's retrace comes 70 times a second.
using Clock = std::chrono::steady_clock;
constexpr auto tick_period = std::chrono::nanoseconds(1000000000 / 70);

}  // namespace platform
