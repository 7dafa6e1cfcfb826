// replay.cpp — the session viewer in the window. The session runs on the emulated clock, a tick
// per retrace and per input wait as headless, paced to real time by the viewer's speed; passes
// before the one sought run without being shown. Seeking back ends the run (as Escape would) and
// runs the scene again from its start. The viewer's keys never reach the scene: the session
// takes its keys from the script alone.
#include "platform/replay.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/capture.h"
#include "platform/device.h"
#include "platform/display.h"
#include "platform/keyscript.h"
#include "platform/recording.h"
#include "platform/sinks.h"
#include "platform/window.h"
#include "platform/window_hooks.h"

namespace platform {
namespace {

// Speeds as passes per 70 retraces of real time, in quarters: 1/4x to 8x.
constexpr int speed_min = 1, speed_max = 32, speed_one = 4;
constexpr int strip_rows = 20;

struct Viewer final : Display {
    Display& window = window_display();
    Host* host = nullptr;  // the session's
    bool opened = false;
    std::vector<int64_t> ticks;  // each pass's tick, from the headless run
    int64_t position = -1;       // the pass of the frame in screen memory
    int64_t target = -1;         // the pass sought; -1: playing on
    bool paused = false, restart = false, quit = false, ended = false;
    int speed = speed_one;
    int64_t in = -1, out = -1;  // the marks
    int64_t shown_passes = 0;   // passes since the speed was set, for the ones shown above 1x
    Clock::time_point next;     // when the next pass is due
    std::vector<uint8_t> frame = std::vector<uint8_t>(64000), frame_dac = std::vector<uint8_t>(768);  // position's
    uint8_t frame_overscan = 0;
    std::shared_ptr<FrameSink> capture;  // F11's recording
    std::string capture_path, record_format = "webp", capture_dir_name;

    int64_t last() const { return static_cast<int64_t>(ticks.size()) - 1; }
    int64_t tick_of(int64_t pass) const { return pass < 0 ? 0 : ticks[std::min(pass, last())]; }
    // The last pass at or before a tick.
    int64_t pass_at(int64_t tick) const {
        auto it = std::upper_bound(ticks.begin(), ticks.end(), tick);
        return std::max<int64_t>(0, (it - ticks.begin()) - 1);
    }
    bool seeking() const { return restart || (target >= 0 && position < target); }

    void seek(int64_t pass) {
        pass = std::clamp<int64_t>(pass, 0, last());
        if (ended && pass == position) return;
        target = pass;
        if (pass < position || ended) {  // back: the run from its start
            restart = true;
            host->escape();
        }
    }
    // From the pass sought, while one is: keys pressed in a row add up.
    void seek_ticks(int64_t delta) {
        seek(pass_at(std::max<int64_t>(0, tick_of(target >= 0 ? target : position) + delta)));
    }
    void set_speed(int s) {
        speed = std::clamp(s, speed_min, speed_max);
        shown_passes = 0;
    }
    void toggle_capture();
    bool key(const SDL_KeyboardEvent& k);

    bool open(Host& session_host, std::string* error) override {
        host = &session_host;
        if (opened) return true;
        opened = window.open(session_host, error);
        return opened;
    }
    void present(const uint8_t* screen, const uint8_t* dac, uint8_t overscan, bool graphics) override {
        if (seeking()) return;
        // Above 1x only one pass in each speed/4 is shown.
        if (speed <= speed_one || shown_passes % (speed / speed_one) == 0)
            window.present(screen, dac, overscan, graphics);
        shown_passes++;
    }
    int64_t wait_retrace(int64_t tick) override;
    void idle() override { window_pump(Clock::now() + std::chrono::milliseconds(10)); }
    void close() override {}
    bool watched() const override { return true; }
    // Waits for the viewer's keys with the last frame on show until it plays on.
    void hold();
};

std::string clock_text(int64_t tick) {
    char buf[32];
    const int64_t tenths = tick * 10 / 70;
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return buf;
}

std::string speed_text(int speed) {
    return speed >= speed_one ? std::to_string(speed / speed_one) + "x"
                              : "1/" + std::to_string(speed_one / speed) + "x";
}

void Viewer::hold() {
    // The frame of the pass the viewer is at: the one sought, or the session's last.
    if (position >= 0) window.present(frame.data(), frame_dac.data(), frame_overscan, true);
    while ((paused || ended) && !seeking() && !quit) {
        window_redraw();
        window_pump(Clock::now() + std::chrono::milliseconds(10));
    }
    next = Clock::now();
}

int64_t Viewer::wait_retrace(int64_t tick) {
    if (tick < 0) next = Clock::now();
    if (!seeking() && paused) hold();
    if (quit || seeking()) {
        // Unshown: the events are still taken in now and then.
        if (tick % 256 == 0) window_pump(Clock::now());
    } else {
        next += tick_period * speed_one / speed;
        const Clock::time_point now = Clock::now();
        if (next < now - tick_period * 4) next = now;  // fallen behind: no rush to catch up
        window_pump(next);
    }
    return tick + 1;
}

// F11: a recording of the marked range, or from the frame on show to the out mark, or until F11
// again or the session's end.
void Viewer::toggle_capture() {
    if (capture) {
        std::string err;
        if (capture->finish(tick_of(position) + 1, &err))
            std::fprintf(stderr, "recorded: %s\n", capture_path.c_str());
        else
            std::fprintf(stderr, "recording failed: %s\n", err.c_str());
        capture.reset();
        return;
    }
    RecordFormat format = RecordFormat::webp;
    record_format_of("." + record_format, &format);
    std::string folder, path, err;
    FrameRange range;
    range.from.pass = in >= 0 ? in : std::max<int64_t>(position, 0);
    if (out >= range.from.pass) range.to.pass = out;
    std::shared_ptr<FrameSink> rec;
    if (capture_dir(capture_dir_name, &folder, &err) &&
        fresh_capture_path(folder, "recording", std::string(".") + record_extension(format), &path, &err) &&
        (rec = record_sink(path, format, &err))) {
        capture = range_sink(rec, range);
        capture_path = path;
        std::fprintf(stderr, "recording: %s (F11 ends it)\n", path.c_str());
        if (range.from.pass <= position) seek(range.from.pass);
    } else {
        std::fprintf(stderr, "recording failed: %s\n", err.c_str());
    }
}

// The viewer's keys: true for every key, so that none reaches the scene.
bool Viewer::key(const SDL_KeyboardEvent& k) {
    const SDL_Scancode sc = k.keysym.scancode;
    const bool shift = k.keysym.mod & KMOD_SHIFT;
    if (sc == SDL_SCANCODE_F12 || (sc == SDL_SCANCODE_RETURN && (k.keysym.mod & KMOD_ALT)) || sc == SDL_SCANCODE_F3 ||
        sc == SDL_SCANCODE_F9)
        return false;  // the window's own: screenshot, fullscreen, the profile readout, the filter
    if (k.type != SDL_KEYDOWN) return true;
    const int64_t second = 70;
    switch (sc) {
        case SDL_SCANCODE_ESCAPE:
            quit = true;
            host->escape();
            break;
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_P:
        case SDL_SCANCODE_PAUSE: paused = !paused; break;
        case SDL_SCANCODE_LEFT: seek_ticks(-(shift ? 10 : 1) * second); break;
        case SDL_SCANCODE_RIGHT: seek_ticks((shift ? 10 : 1) * second); break;
        case SDL_SCANCODE_HOME: seek(0); break;
        case SDL_SCANCODE_END: seek(last()); break;
        case SDL_SCANCODE_PERIOD:
            if (paused) seek((target >= 0 ? target : position) + 1);
            break;
        case SDL_SCANCODE_LEFTBRACKET: set_speed(speed / 2); break;
        case SDL_SCANCODE_RIGHTBRACKET: set_speed(speed * 2); break;
        case SDL_SCANCODE_I: in = std::max<int64_t>(position, 0); break;
        case SDL_SCANCODE_O: out = std::max<int64_t>(position, 0); break;
        case SDL_SCANCODE_F11:
            if (!k.repeat) toggle_capture();
            break;
        default: break;
    }
    return true;
}

// A 3x5 font for the strip's figures: each glyph five rows of three bits.
const char* const glyph_chars = "0123456789:./x";
constexpr uint8_t glyphs[][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    {0, 2, 0, 2, 0}, {0, 0, 0, 0, 2}, {1, 1, 2, 4, 4}, {0, 5, 2, 5, 0},
};

int draw_text(SDL_Renderer* r, const std::string& text, int x, int y, int px) {
    for (char c : text) {
        const char* at = std::strchr(glyph_chars, c);
        if (c != ' ' && at && *at) {
            const uint8_t* g = glyphs[at - glyph_chars];
            for (int row = 0; row < 5; row++)
                for (int col = 0; col < 3; col++)
                    if (g[row] & (4 >> col)) {
                        SDL_Rect dot{x + col * px, y + row * px, px, px};
                        SDL_RenderFillRect(r, &dot);
                    }
        }
        x += 4 * px;
    }
    return x;
}

// The timeline: the time and the length, the speed, and a bar with the position and the marks.
void draw_strip(const Viewer& v, SDL_Renderer* r, const SDL_Rect& strip) {
    SDL_SetRenderDrawColor(r, 24, 24, 24, 255);
    SDL_RenderFillRect(r, &strip);
    const int px = 2, y = strip.y + (strip.h - 5 * px) / 2;
    SDL_SetRenderDrawColor(r, 220, 220, 220, 255);
    const int64_t at = v.tick_of(v.position), length = v.tick_of(v.last());
    int x = draw_text(r, clock_text(at) + " / " + clock_text(length) + "  " + speed_text(v.speed), strip.x + 6, y, px);
    const int bar_x = x + 12, bar_w = strip.x + strip.w - 8 - bar_x;
    if (bar_w < 8) return;
    const SDL_Rect bar{bar_x, strip.y + strip.h / 2 - 2, bar_w, 4};
    SDL_SetRenderDrawColor(r, 80, 80, 80, 255);
    SDL_RenderFillRect(r, &bar);
    auto x_of = [&](int64_t pass) {
        return bar_x + static_cast<int>(length > 0 ? v.tick_of(pass) * (bar_w - 1) / length : 0);
    };
    if (v.in >= 0 || v.out >= 0) {
        const int a = x_of(v.in >= 0 ? v.in : 0), b = x_of(v.out >= 0 ? v.out : v.last());
        SDL_Rect marked{a, bar.y, std::max(1, b - a + 1), bar.h};
        SDL_SetRenderDrawColor(r, 200, 60, 60, 255);
        SDL_RenderFillRect(r, &marked);
    }
    SDL_Rect done{bar_x, bar.y + 1, std::max(0, x_of(v.position) - bar_x), bar.h - 2};
    SDL_SetRenderDrawColor(r, 200, 200, 200, 255);
    SDL_RenderFillRect(r, &done);
    SDL_Rect head{x_of(v.position) - 1, strip.y + 3, 3, strip.h - 6};
    SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
    SDL_RenderFillRect(r, &head);
}

}  // namespace

bool replay_in_window(Config config, const SceneRun& run, std::string* error) {
    Viewer v;
    // Headless, a script that never presses Escape stops after default_frames; so does its replay.
    std::vector<KeyEvent> events;
    if (!parse_key_script(config.keys, &events, error)) return false;
    if (config.frames < 0 &&
        std::none_of(events.begin(), events.end(), [](const KeyEvent& e) { return e.byte == 0x01; }))
        config.frames = default_frames;
    // The session's length: each pass's tick, from a run nobody sees.
    {
        Config headless = config;
        headless.display = nullptr;
        headless.dump_dir.clear();
        headless.record_path.clear();
        headless.save_keys.clear();
        headless.sinks = {frame_hook([&v](const PresentedFrame& f) { v.ticks.push_back(f.tick); })};
        if (!run(headless, error)) return false;
        if (v.ticks.empty()) v.ticks.push_back(0);
    }
    v.record_format = config.record_format;
    v.capture_dir_name = config.screenshot_dir;
    WindowOptions& window = window_options();
    const auto scene_title = window.scene_title;
    config.display = &v;
    config.script_keys_only = true;
    window.scene_title = [&v, scene_title] {
        std::string t = scene_title ? scene_title() + " — " : std::string();
        t += "replay " + clock_text(v.tick_of(v.position)) + " / " + clock_text(v.tick_of(v.last())) + " — " +
             speed_text(v.speed);
        if (v.paused || v.ended) t += v.ended ? " — end" : " — paused";
        return t;
    };
    config.sinks.push_back(frame_hook([&v](const PresentedFrame& f) {
        v.position = f.index;
        std::copy(f.screen, f.screen + 64000, v.frame.begin());
        std::copy(f.dac, f.dac + 768, v.frame_dac.begin());
        v.frame_overscan = overscan();
        if (!v.restart && v.target >= 0 && v.position >= v.target) v.target = -1;  // there
        if (v.capture) v.capture->frame(f);
    }));
    set_window_strip(strip_rows, [&v](SDL_Renderer* r, const SDL_Rect& strip) { draw_strip(v, r, strip); });
    set_window_event_filter([&v](const SDL_Event& e) {
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) v.quit = true;
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) return v.key(e.key);
        return false;
    });
    bool ok = true;
    while (ok && !v.quit) {
        v.restart = false;
        v.ended = false;
        v.position = -1;
        v.shown_passes = 0;
        ok = run(config, error);
        if (!ok || v.quit) break;
        if (v.restart) continue;
        // The session's end: its last frame stays on show until a key seeks or quits.
        v.ended = true;
        v.hold();
    }
    if (v.capture) v.toggle_capture();
    set_window_event_filter(nullptr);
    set_window_strip(0, nullptr);
    if (v.opened) v.window.close();
    window.scene_title = scene_title;
    return ok;
}

}  // namespace platform
