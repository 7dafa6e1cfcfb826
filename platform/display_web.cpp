// display_web.cpp — the display in a web page (WebAssembly): frames through the DAC onto the
// page's canvas, every retrace wait yielding to the browser, the page's keys as scan code set 1
// bytes. Paced by the page's clock like the window, or stepped: each retrace when the page's
// driver (a test, a benchmark) grants it. The page's side is web/library.js and web/page.js.
#include <emscripten/emscripten.h>

#include <algorithm>

#include "platform/display.h"
#include "platform/session.h"

extern "C" {
// Shows 320x200 screen memory through the DAC, the overscan colour around it.
void torulux_present(const uint8_t* screen, const uint8_t* dac, int overscan, int graphics);
// Lets the browser run for ms milliseconds of the page's clock (longer while it is hidden).
void torulux_wait(double ms);
// Lets the browser run until the page's driver grants the next retrace.
void torulux_step_gate();
}

namespace platform {
namespace {
Host* page_host = nullptr;  // the session's, once the page's display opened
}  // namespace
}  // namespace platform

extern "C" {
// A byte from the page's keyboard or its on-screen keys, for the keyboard controller.
EMSCRIPTEN_KEEPALIVE void torulux_key(int byte) {
    if (platform::page_host) platform::page_host->key(static_cast<uint8_t>(byte));
}
// The page's pause (P and its button) and '.', one pass while paused, as in the window.
EMSCRIPTEN_KEEPALIVE void torulux_pause() {
    if (platform::page_host) platform::page_host->toggle_pause();
}
EMSCRIPTEN_KEEPALIVE void torulux_step_pass() {
    if (platform::page_host) platform::page_host->step();
}
EMSCRIPTEN_KEEPALIVE int torulux_paused() { return platform::page_host && platform::page_host->paused() ? 1 : 0; }
// The retrace the run is at, for the page's driver.
EMSCRIPTEN_KEEPALIVE double torulux_tick() { return static_cast<double>(platform::tick()); }
// A link's session is replaying: its keys are not all delivered yet.
EMSCRIPTEN_KEEPALIVE int torulux_replaying() { return platform::script_done() ? 0 : 1; }
}

namespace platform {
namespace {

class Page : public Display {
  public:
    bool open(Host& host, std::string*) override {
        page_host = &host;
        return true;
    }
    void present(const uint8_t* screen, const uint8_t* dac, uint8_t overscan, bool graphics) override {
        torulux_present(screen, dac, overscan, graphics);
    }
    void close() override {}

  protected:
    ~Page() = default;
};

// Tick n starts n periods after tick 0, as in the window; the page's clock stands still while
// the page is hidden, and the ticks missed meanwhile are skipped, not caught up (but for a
// script's ticks).
class Paced final : public Page {
  public:
    int64_t wait_retrace(int64_t tick) override {
        Clock::time_point now = Clock::now();
        if (tick < 0) {
            start_ = now;
            torulux_wait(0);  // takes in what is already there
            return 0;
        }
        // While a script's keys remain (a link's session replaying) no tick is skipped: the script
        // is on the emulated clock, one tick a retrace, whatever the real time.
        const int64_t due = static_cast<int64_t>((now - start_) / tick_period);
        int64_t next = (platform::script_done() ? std::max(tick, due) : tick) + 1;
        // Even a retrace already due yields once, so the page's events and painting go on.
        double ms = std::chrono::duration<double, std::milli>(start_ + next * tick_period - now).count();
        torulux_wait(std::max(ms, 0.0));
        return next;
    }
    // Paused, the page goes on a tick at a time and the clock stands still: the time paused is
    // taken off it at resume.
    void idle() override {
        if (!idling_) paused_at_ = Clock::now();
        idling_ = true;
        torulux_wait(std::chrono::duration<double, std::milli>(tick_period).count());
    }
    void resume() override {
        if (idling_) start_ += Clock::now() - paused_at_;
        idling_ = false;
    }
    bool watched() const override { return true; }

  private:
    Clock::time_point start_, paused_at_;
    bool idling_ = false;
};

// Every retrace (and every poll of an input wait) is the next tick, as headless, once granted.
class Stepped final : public Page {
  public:
    int64_t wait_retrace(int64_t tick) override {
        torulux_step_gate();
        return tick < 0 ? 0 : tick + 1;
    }
    bool watched() const override { return false; }
};

}  // namespace

Display& web_display() {
    static Paced display;
    return display;
}

Display& web_step_display() {
    static Stepped display;
    return display;
}

}  // namespace platform
