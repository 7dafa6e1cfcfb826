// display_window.cpp — the SDL2 window: screen memory through the DAC, 4:3 with even rows and
// crisp pixels, paced to the retrace by the wall clock; its keys turned into scan code set 1
// bytes by physical position (keyboard.h), game controllers as keys, the pause, the title and
// the cursor.
//
// A frame's way to the window: (1) screen memory through the DAC into a 320x200 texture;
// (2) that texture scaled up by the largest whole factor that fits the picture, each pixel a
// block of equal pixels, into an intermediate texture; (3) the intermediate texture drawn
// linearly filtered over the picture's place, 4:3 and centred, the rest of the window in the
// overscan colour. Every row of the frame then covers the same height of the window, and only
// the window rows where two frame rows meet blend them. With --integer-scale the picture is
// whole multiples of the frame in both directions, drawn straight from (1). Where the renderer
// draws in software, its stretch would cost most of the frame: the picture is then made here at
// its size on the window, straight from the frame through the DAC (sharp_scale.h: the same
// blocks and blended boundary rows and columns), and copied to the window unscaled; so it is
// whatever the renderer while a filter (filter.h) is on.
#include <SDL.h>
#include <SDL_syswm.h>

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "platform/filter.h"
#include "platform/gamepad.h"
#include "platform/keyboard.h"
#include "platform/media.h"
#include "platform/sdl_library.h"
#include "platform/session.h"
#include "platform/sharp_scale.h"
#include "platform/title.h"
#include "platform/window.h"
#include "platform/window_hooks.h"

namespace platform {
namespace {

constexpr int width = screen_width, height = screen_height;

// How long the mouse pointer stays in sight after it last moved.
constexpr auto cursor_linger = std::chrono::seconds(2);
// Retraces a drag may rest before the arrow key it holds is let go.
constexpr int64_t drag_rest_ticks = 6;

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;  // the frame through the DAC, 320x200
    SDL_Texture* sharp = nullptr;    // the frame scaled up by sharp_factor, for linear filtering
    int sharp_factor = 0;
    // A renderer drawing in software: the picture scaled here at its size on the window into
    // a texture of that size, which the renderer then copies unscaled.
    bool cpu_scaling = false;
    bool cpu_scaling_allowed = true;  // off: the renderer scales whatever it is (to compare)
    SDL_Texture* picture = nullptr;
    Uint32 picture_format = SDL_PIXELFORMAT_ARGB8888;
    SharpScaler scaler;
    ScreenFilter filter;  // --filter and the tone options; F9 steps the filter
    uint32_t argb[width * height];
    uint8_t shown[width * height];  // the frame on show, for screenshots
    uint8_t shown_dac[768];
    uint8_t shown_overscan = 0;
    bool shown_graphics = false;
    int shown_h = 240;             // the picture's height on screen: 240 shown as 4:3, else 200
    bool integer_scale = false;    // --integer-scale: whole factors only
    Clock::time_point start_time;  // of tick 0: the first retrace sets it
    bool clock_held = false;       // paused: the clock stands still since held_since
    Clock::time_point held_since;
    bool redraw = false;   // the window wants the frame on show drawn again
    Host* host = nullptr;  // the session's, from open on: where the input goes
    std::function<std::string()> scene_title;
    std::function<std::string()> slow_reason;  // why the run is slow, asked while it is
    SlowNote slow;
    std::string title;             // on show
    Clock::time_point rate_since;  // passes per second: counted since then
    int rate_passes = 0;
    int rate = -1;                  // the last whole second's count; -1: none yet
    Clock::time_point last_motion;  // of the mouse pointer
    bool cursor_shown = true;
    bool period_sent = false;  // the scene saw '.' go down, so it sees it come up
    // A drag with the left button: the arrow keys it holds, across and down (0: none), and the
    // tick of its last motion that way.
    bool mouse = true;  // off: --no-mouse
    bool dragging = false;
    uint16_t drag_keys[2] = {0, 0};
    int64_t drag_tick[2] = {0, 0};
    // A viewer's: its event filter, and the strip below the picture it draws in.
    std::function<bool(const SDL_Event&)> event_filter;
    int strip_rows = 0;
    std::function<void(SDL_Renderer*, const SDL_Rect&)> strip_draw;
};
WindowState win;

void send_code(uint16_t code, bool release) {
    if (code >> 8) win.host->key(static_cast<uint8_t>(code >> 8));
    win.host->key(static_cast<uint8_t>((code & 0x7F) | (release ? 0x80 : 0)));
}

bool fullscreen() { return SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN; }

// Drawing in another program's window (--window-id): its title, icon, size, place, cursor and
// fullscreen state are that program's, and nothing here changes them.
bool foreign() { return SDL_GetWindowFlags(win.window) & SDL_WINDOW_FOREIGN; }

// The pointer hides in fullscreen and once it has rested for cursor_linger.
void update_cursor(Clock::time_point now) {
    if (foreign()) return;
    bool want = !fullscreen() && now - win.last_motion < cursor_linger;
    if (want != win.cursor_shown) SDL_ShowCursor(want ? SDL_ENABLE : SDL_DISABLE);
    win.cursor_shown = want;
}

// The picture is made here, on the CPU, where the renderer draws in software or a filter is on.
bool own_scaling() { return win.cpu_scaling || !win.filter.off(); }
void fill_texture();

void update_title() {
    std::string scene = win.scene_title ? win.scene_title() : std::string();
    if (win.filter.kind != FilterKind::none)
        scene += std::string(scene.empty() ? "" : " — ") + filter_name(win.filter.kind);
    std::string t = window_title(scene, win.rate, win.host->paused(), win.slow.note);
    if (t == win.title || foreign()) return;
    win.title = t;
    SDL_SetWindowTitle(win.window, t.c_str());
}

// A key for the scene; Escape also ends a pause, so that it ends the run whatever.
void send_key(uint16_t code, bool down) {
    if (code == 0x01 && down && win.host->paused()) win.host->toggle_pause();
    send_code(code, !down);
}

// A drag turns the light or the view as the arrow keys do, through the same key path (so
// --save-keys records it): the arrow of its direction is held while it moves that way, let go
// when it turns back, rests for drag_rest_ticks or the button comes up.
void drag_hold(int axis, uint16_t code) {
    if (win.drag_keys[axis] == code) return;
    if (win.drag_keys[axis]) send_key(win.drag_keys[axis], false);
    if (code) send_key(code, true);
    win.drag_keys[axis] = code;
}

void drag_motion(int dx, int dy) {
    const int64_t now = win.host->tick();
    if (dx) drag_hold(0, dx > 0 ? 0xE04D : 0xE04B), win.drag_tick[0] = now;
    if (dy) drag_hold(1, dy > 0 ? 0xE050 : 0xE048), win.drag_tick[1] = now;
}

void drag_rest() {
    for (int axis = 0; axis < 2; axis++)
        if (win.drag_keys[axis] && win.host->tick() - win.drag_tick[axis] >= drag_rest_ticks) drag_hold(axis, 0);
}

void drag_end() {
    win.dragging = false;
    drag_hold(0, 0);
    drag_hold(1, 0);
}

// A game controller's key: its Start button is the pause.
void pad_key(uint16_t code, bool down) {
    if (code == pad_pause) {
        if (down) win.host->toggle_pause();
        return;
    }
    send_key(code, down);
}

void handle_key(const SDL_KeyboardEvent& k) {
    bool down = k.type == SDL_KEYDOWN;
    if (down && k.repeat) return;  // KMAP holds state; the typematic repeat changes nothing
    SDL_Scancode sc = k.keysym.scancode;
    if (down && sc == SDL_SCANCODE_RETURN && (k.keysym.mod & KMOD_ALT) && !foreign()) {
        SDL_SetWindowFullscreen(win.window, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        win.redraw = true;
        return;
    }
    if (down && sc == SDL_SCANCODE_F12) win.host->screenshot(win.shown, win.shown_dac);
    if (down && sc == SDL_SCANCODE_F11) win.host->toggle_capture();
    // The window's own keys, which the scene never sees: Pause and P pause and go on, '.' runs
    // one pass while paused, F3 turns the profile readout on and off.
    if (sc == SDL_SCANCODE_PAUSE || sc == SDL_SCANCODE_P) {
        if (down) win.host->toggle_pause();
        return;
    }
    if (sc == SDL_SCANCODE_F3) {
        if (down) win.host->toggle_profile();
        return;
    }
    if (sc == SDL_SCANCODE_F9) {  // the next filter: none, scanlines, crt
        if (down) {
            win.filter.kind = next_filter(win.filter.kind);
            win.scaler.set_filter(win.filter.kind);
            if (!own_scaling()) fill_texture();  // the frame on show, as the filter left the texture
            win.redraw = true;
            update_title();
        }
        return;
    }
    if (sc == SDL_SCANCODE_PERIOD) {
        if (down && win.host->paused()) {
            win.host->step();
            return;
        }
        if (!down && !win.period_sent) return;  // its press was a step
        win.period_sent = down;
    }
    uint16_t code = set1_code(sc);
    if (!code) return;
    send_key(code, down);
    // Keyboards without a keypad: the main-row - and = stand in for keypad - and +.
    if (sc == SDL_SCANCODE_MINUS) send_code(0x4A, !down);
    if (sc == SDL_SCANCODE_EQUALS) send_code(0x4E, !down);
}

void handle_event(const SDL_Event& e) {
    if (win.event_filter && win.event_filter(e)) return;
    if (gamepad_event(e, pad_key)) return;
    switch (e.type) {
        case SDL_QUIT: win.host->escape(); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) win.host->escape();
            win.redraw = true;  // shown, exposed, resized: the frame on show again
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: handle_key(e.key); break;
        case SDL_MOUSEMOTION:
            win.last_motion = Clock::now();
            if (win.dragging) drag_motion(e.motion.xrel, e.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (win.mouse && e.button.button == SDL_BUTTON_LEFT) win.dragging = true;
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) drag_end();
            break;
        default: break;
    }
}

// The picture's place in a window of out_w x out_h, and the whole factor of the intermediate
// texture it is filtered from (0: drawn straight from the frame, each pixel a whole block).
struct Placement {
    SDL_Rect rect;
    int factor;
};

// The whole factors, k across and m down, of the largest picture of at most max_w x max_h and
// k at most max_k: with the 4:3 picture, m / k the nearest to 6 / 5 there is (5x6 blocks where
// they fit), the larger of two as near; square-pixelled, m = k. {0, 0} when none fits.
std::pair<int, int> whole_factors(int max_w, int max_h, int max_k) {
    std::pair<int, int> best{0, 0};
    int64_t best_off = INT64_MAX;  // |5m - 6k| / 5k, compared as cross products over k
    for (int k = std::min(max_k, max_w / width); k >= 1; k--) {
        if (win.shown_h == height) {
            if (height * k <= max_h) return {k, k};
            continue;
        }
        for (int m = std::min(max_h / height, 2 * k); m >= k; m--) {
            // off(k, m) = |5m - 6k| / (5k); keep the smaller, the larger picture on a tie.
            const int64_t off = std::abs(5 * m - 6 * k);
            if (best.first == 0 || off * best.first < best_off * k) best = {k, m}, best_off = off;
        }
    }
    return best;
}

Placement place(int out_w, int out_h) {
    out_h = std::max(1, out_h - win.strip_rows);  // a viewer's strip below the picture
    if (win.integer_scale) {
        const auto [k, m] = whole_factors(out_w, out_h, out_w);
        if (k > 0) return {{(out_w - width * k) / 2, (out_h - height * m) / 2, width * k, height * m}, 0};
    }
    int w = out_w, h = out_h;
    if (int64_t(out_w) * win.shown_h <= int64_t(out_h) * width)
        h = static_cast<int>((int64_t(out_w) * win.shown_h + width / 2) / width);
    else
        w = static_cast<int>((int64_t(out_h) * width + win.shown_h / 2) / win.shown_h);
    if (win.filter.kind != FilterKind::none && h >= 2 * height && h % height) {
        // Scanlines need a whole number of window rows to each frame row: the picture shrinks
        // to the nearest such height.
        h -= h % height;
        w = static_cast<int>((int64_t(h) * width + win.shown_h / 2) / win.shown_h);
    }
    w = std::max(w, 1), h = std::max(h, 1);
    int factor = std::max(1, std::min(w / width, h / height));
    if (w == width * factor && h == height * factor) factor = 0;  // whole blocks already
    return {{(out_w - w) / 2, (out_h - h) / 2, w, h}, factor};
}

// The intermediate texture for a factor of 2 or more; false when the renderer cannot draw
// into textures (the picture is then drawn straight, nearest pixel).
bool sharp_texture(int factor) {
    if (win.sharp && win.sharp_factor == factor) return true;
    if (win.sharp) SDL_DestroyTexture(win.sharp);
    win.sharp = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width * factor,
                                  height * factor);
    win.sharp_factor = win.sharp ? factor : 0;
    if (win.sharp) SDL_SetTextureScaleMode(win.sharp, SDL_ScaleModeLinear);
    return win.sharp != nullptr;
}

// A viewer's strip below the picture, then the picture on show.
void finish_draw(int out_w, int out_h) {
    if (win.strip_draw && win.strip_rows > 0)
        win.strip_draw(win.renderer, SDL_Rect{0, std::max(0, out_h - win.strip_rows), out_w, win.strip_rows});
    SDL_RenderPresent(win.renderer);
    win.redraw = false;
}

// The frame on show through the DAC into the 320x200 texture.
void fill_texture() {
    // Straight into the texture's own pixels where it can be locked, saving a copy of the frame.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(win.texture, nullptr, &pixels, &pitch) == 0 && pitch % 4 == 0 && pitch / 4 >= width) {
        dac_to_argb(win.shown, win.shown_dac, static_cast<uint32_t*>(pixels), pitch / 4);
        SDL_UnlockTexture(win.texture);
    } else {
        if (pixels) SDL_UnlockTexture(win.texture);
        dac_to_argb(win.shown, win.shown_dac, win.argb);
        SDL_UpdateTexture(win.texture, nullptr, win.argb, width * 4);
    }
}

// The texture the picture is scaled into on the CPU, w x h; false when there is none.
bool picture_texture(int w, int h) {
    if (w < width || h < height) return false;  // smaller than the frame: the renderer's own way
    int tw = 0, th = 0;
    if (win.picture && SDL_QueryTexture(win.picture, nullptr, nullptr, &tw, &th) == 0 && tw == w && th == h)
        return true;
    if (win.picture) SDL_DestroyTexture(win.picture);
    win.picture = SDL_CreateTexture(win.renderer, win.picture_format, SDL_TEXTUREACCESS_STREAMING, w, h);
    return win.picture && win.scaler.resize(width, height, w, h);
}

// Draws the frame in the texture to the window, the overscan colour around it.
void draw() {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(win.renderer, &out_w, &out_h);
    Placement p = place(out_w, out_h);
    uint32_t palette[256];  // through the filter's tone table, the bars' colour too
    filter_palette(win.filter, win.shown_dac, palette);
    if (p.rect.x > 0 || p.rect.y > 0 || p.rect.w < out_w || p.rect.h < out_h - win.strip_rows || win.strip_rows > 0) {
        // The letterbox bars show the overscan colour. A window of the picture's own shape has
        // none: the picture covers it all, and clearing it first would only cost a fill.
        const uint32_t c = palette[win.shown_overscan];
        if (win.shown_graphics)
            SDL_SetRenderDrawColor(win.renderer, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255);
        else
            SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
        SDL_RenderClear(win.renderer);
    }
    if (own_scaling() && picture_texture(p.rect.w, p.rect.h)) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(win.picture, nullptr, &pixels, &pitch) == 0) {
            win.scaler.scale(win.shown, palette, static_cast<uint32_t*>(pixels), pitch / 4);
            SDL_UnlockTexture(win.picture);
        }
        SDL_RenderCopy(win.renderer, win.picture, nullptr, &p.rect);
        finish_draw(out_w, out_h);
        return;
    }
    if (own_scaling()) fill_texture();  // a picture smaller than the frame
    if (p.factor >= 2 && sharp_texture(p.factor) && SDL_SetRenderTarget(win.renderer, win.sharp) == 0) {
        SDL_SetTextureScaleMode(win.texture, SDL_ScaleModeNearest);
        SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
        SDL_SetRenderTarget(win.renderer, nullptr);
        SDL_RenderCopy(win.renderer, win.sharp, nullptr, &p.rect);
    } else {
        SDL_SetTextureScaleMode(win.texture, p.factor == 1 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        SDL_RenderCopy(win.renderer, win.texture, nullptr, &p.rect);
    }
    finish_draw(out_w, out_h);
}

// The window icon from a PNG; none when it cannot be read.
void set_icon(const std::string& path) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (path.empty() || !read_png_rgba(path, &w, &h, &rgba, nullptr)) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(win.window, icon);
    SDL_FreeSurface(icon);
}

// An X error of the check below, noted instead of ending the program.
int x_error_seen = 0;
int note_x_error(::Display*, XErrorEvent* e) {
    x_error_seen = e->error_code;
    return 0;
}

// The X11 window id names, for drawing in: SDL takes it as a window it did not make and leaves
// it to its owner when closed. Null, with *error one line, when there is no such window.
SDL_Window* open_native_window(uint32_t id, std::string* error) {
    char name[16];
    std::snprintf(name, sizeof name, "0x%x", static_cast<unsigned>(id));
    const std::string option = std::string("--window-id ") + name + ": ";
    // The X library SDL loads, for what SDL does not do: see first whether the window is there
    // (SDL would meet a missing one with the X library's own error, which ends the program), and
    // ask for its size changes and exposures, beside the events SDL asked for (it asks for none
    // of a window it did not make). Input stays its owner's: nobody else may take its buttons.
    void* x11 = SDL_LoadObject("libX11.so.6");
    auto fn = [x11](const char* f) { return x11 ? SDL_LoadFunction(x11, f) : nullptr; };
    using Open = ::Display* (*)(const char*);
    using CloseDisplay = int (*)(::Display*);
    using Handler = int (*)(::Display*, XErrorEvent*);
    using SetHandler = Handler (*)(Handler);
    using GetAttributes = Status (*)(::Display*, ::Window, XWindowAttributes*);
    using SelectInput = int (*)(::Display*, ::Window, long);
    auto open = reinterpret_cast<Open>(fn("XOpenDisplay"));
    auto close_display = reinterpret_cast<CloseDisplay>(fn("XCloseDisplay"));
    auto set_handler = reinterpret_cast<SetHandler>(fn("XSetErrorHandler"));
    auto get = reinterpret_cast<GetAttributes>(fn("XGetWindowAttributes"));
    auto select = reinterpret_cast<SelectInput>(fn("XSelectInput"));
    if (open && close_display && set_handler && get) {
        if (::Display* d = open(nullptr)) {
            XWindowAttributes a;
            x_error_seen = 0;
            const Handler before = set_handler(note_x_error);
            const bool there = get(d, id, &a) && !x_error_seen;
            set_handler(before);
            close_display(d);
            if (!there) {
                if (x11) SDL_UnloadObject(x11);
                if (error) *error = option + "there is no such window on the display";
                return nullptr;
            }
        }
    }
    SDL_Window* w = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    if (!w && error) *error = option + "cannot draw in the window (" + SDL_GetError() + ")";
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    XWindowAttributes a;
    if (w && get && select && SDL_GetWindowWMInfo(w, &wm) && wm.subsystem == SDL_SYSWM_X11 &&
        get(wm.info.x11.display, wm.info.x11.window, &a))
        select(wm.info.x11.display, wm.info.x11.window, a.your_event_mask | StructureNotifyMask | ExposureMask);
    if (x11) SDL_UnloadObject(x11);
    return w;
}

// True when the renderer is OpenGL carried out by the CPU (Mesa's llvmpipe and the like).
bool renders_in_software_gl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string ? get_string(0x1F01) : nullptr;  // GL_RENDERER
    if (!name) return false;
    std::string n(reinterpret_cast<const char*>(name));
    return n.find("llvmpipe") != std::string::npos || n.find("softpipe") != std::string::npos ||
           n.find("Software") != std::string::npos;
}

class Window final : public Display {
  public:
    bool open(Host& host, std::string* error) override;
    void present(const uint8_t* screen, const uint8_t* dac, uint8_t overscan, bool graphics) override;
    int64_t wait_retrace(int64_t tick) override;
    void idle() override;
    void resume() override;
    void close() override;
    bool watched() const override { return true; }
};

// The characters of the environment's locale, UTF-8 where it names none (the C locale): the
// window system is told the UTF-8 title only when the locale can encode it. Numbers and
// messages keep the C locale's form.
void take_utf8_ctype() {
    const char* set = std::setlocale(LC_CTYPE, "");
    if (!set || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool Window::open(Host& host, std::string* error) {
    const WindowOptions& options = window_options();
    win.host = &host;
    std::string why;
    if (!load_sdl(&why)) {
        if (error) *error = "cannot open a window: " + why;
        return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C and SIGTERM are ours: they press Escape
    take_utf8_ctype();
    // The window's class is the program's name, whatever the file it was started from.
    SDL_SetHint(SDL_HINT_APP_NAME, "torulux");
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", "torulux", 0);
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "cannot open a window: " + why + "; --headless with --record or --dump works without a display";
        close();
        return false;
    };
    // Unless a driver is named, try only the displays the environment points at: probing the
    // others prints their own complaints, and SDL's last resorts show nothing.
    if (!SDL_getenv("SDL_VIDEODRIVER")) {
        std::string drivers;
        if (SDL_getenv("DISPLAY")) drivers = "x11";
        if (SDL_getenv("WAYLAND_DISPLAY") && !options.window_id) drivers += drivers.empty() ? "wayland" : ",wayland";
        if (drivers.empty()) return fail("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("no display (") + SDL_GetError() + ")");
    int shown_h = options.aspect ? 240 : 200;  // mode 13h pixels are 1.2 times taller than wide
    win.shown_h = shown_h;
    win.integer_scale = options.integer_scale;
    win.scene_title = options.scene_title;
    win.slow_reason = options.slow_reason;
    win.slow = {};
    win.filter = options.filter;
    win.scaler.set_filter(options.filter.kind);
    int scale = options.scale;
    const int monitors = SDL_GetNumVideoDisplays();
    if (options.monitor >= monitors) {
        if (error)
            *error = "--display " + std::to_string(options.monitor) + ": there is no such display (" +
                     std::to_string(monitors) +
                     (monitors == 1 ? " display: 0" : " displays: 0 to " + std::to_string(monitors - 1)) + ")";
        close();
        return false;
    }
    SDL_Rect desk{0, 0, 1280, 960};
    SDL_GetDisplayUsableBounds(options.monitor, &desk);
    const int fits = std::max(1, std::min(desk.w / width, desk.h / shown_h));
    if (scale <= 0) {
        scale = std::max(1, std::min(desk.w * 9 / 10 / width, desk.h * 9 / 10 / shown_h));
    } else if (scale > fits) {
        std::fprintf(stderr,
                     "torulux: --scale %d makes a %dx%d window, larger than the %dx%d desktop; using --scale %d\n",
                     scale, width * scale, shown_h * scale, desk.w, desk.h, fits);
        scale = fits;
    }
    int window_w = width * scale, window_h = shown_h * scale;
    if (options.integer_scale) {
        // The window is the picture: whole factors, k at most --scale, on the desktop.
        const auto [k, m] = whole_factors(desk.w, desk.h - win.strip_rows, options.scale > 0 ? scale : desk.w);
        if (k > 0) window_w = width * k, window_h = height * m;
    }
    // The high-density drawable where the platform offers one: the picture is drawn at the
    // renderer's output size, which is then the drawable's.
    Uint32 flags =
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    win.title = window_title(win.scene_title ? win.scene_title() : std::string(), -1, false);
    const int at = SDL_WINDOWPOS_CENTERED_DISPLAY(options.monitor);
    win.window = options.window_id
                     ? open_native_window(options.window_id, error)
                     : SDL_CreateWindow(win.title.c_str(), at, at, window_w, window_h + win.strip_rows, flags);
    if (!win.window && options.window_id) return close(), false;
    if (!win.window) return fail(std::string("no window (") + SDL_GetError() + ")");
    if (!foreign()) set_icon(options.icon_path);
    // --vsync: the frame waits for the display's refresh to go on show; the scene's clock
    // still runs at 70 Hz, so its frames are the same, only when each is seen differs.
    const Uint32 vsync = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    if (options.vsync) SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    win.renderer = SDL_CreateRenderer(win.window, -1, vsync);
    if (win.renderer && renders_in_software_gl(win.renderer)) {
        // GL emulated on the CPU costs far more than SDL's own blitter drawing straight into
        // the window's shared-memory image.
        SDL_DestroyRenderer(win.renderer);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE | vsync);
    }
    SDL_DisplayMode mode;
    if (options.vsync && SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(win.window)), &mode) == 0 &&
        mode.refresh_rate > 0 && std::abs(mode.refresh_rate - 70) > 2)
        std::fprintf(stderr,
                     "torulux: --vsync: the display refreshes at %d Hz, not 70: the scene runs at 70 passes a "
                     "second and each refresh shows the latest\n",
                     mode.refresh_rate);
    if (!win.renderer) return fail(std::string("no renderer (") + SDL_GetError() + ")");
    // After the renderer, which may have made the window anew for OpenGL.
    if (!foreign()) SDL_SetWindowMinimumSize(win.window, width, shown_h + win.strip_rows);  // the picture at scale 1
    // 0xFFRRGGBB pixels are also the window's own XRGB8888 pixels: a texture in that format
    // is copied to the window without a conversion per pixel.
    Uint32 format = SDL_PIXELFORMAT_ARGB8888;
    SDL_RendererInfo info;
    if (SDL_GetWindowPixelFormat(win.window) == SDL_PIXELFORMAT_RGB888 && SDL_GetRendererInfo(win.renderer, &info) == 0)
        for (Uint32 i = 0; i < info.num_texture_formats; i++)
            if (info.texture_formats[i] == SDL_PIXELFORMAT_RGB888) format = SDL_PIXELFORMAT_RGB888;
    win.texture = SDL_CreateTexture(win.renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    win.picture_format = format;
    win.cpu_scaling = SDL_GetRendererInfo(win.renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) &&
                      win.cpu_scaling_allowed;
    if (!win.texture) return fail(std::string("no texture (") + SDL_GetError() + ")");
    present(nullptr, nullptr, 0, false);  // black until the first retrace
    win.start_time = win.rate_since = win.last_motion = Clock::now();
    win.clock_held = false;
    win.rate_passes = 0;
    win.rate = -1;
    win.cursor_shown = true;
    win.period_sent = false;
    win.mouse = options.mouse;
    win.dragging = false;
    win.drag_keys[0] = win.drag_keys[1] = 0;
    update_cursor(win.start_time);
    gamepads_open();
    return true;
}

void Window::close() {
    if (!load_sdl(nullptr)) return;  // nothing was opened
    gamepads_close(pad_key);
    if (win.sharp) SDL_DestroyTexture(win.sharp);
    win.sharp = nullptr;
    if (win.picture) SDL_DestroyTexture(win.picture);
    win.picture = nullptr;
    win.cpu_scaling = false;
    win.sharp_factor = 0;
    if (win.texture) SDL_DestroyTexture(win.texture);
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) SDL_DestroyWindow(win.window);
    win.texture = nullptr;
    win.renderer = nullptr;
    win.window = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

void Window::present(const uint8_t* screen, const uint8_t* dac, uint8_t overscan, bool graphics) {
    if (!win.renderer) return;
    if (graphics) {
        std::memcpy(win.shown, screen, sizeof win.shown);
        std::memcpy(win.shown_dac, dac, sizeof win.shown_dac);
    } else {
        std::memset(win.shown, 0, sizeof win.shown);  // outside mode 13h nothing of ours shows
    }
    win.shown_overscan = overscan;
    win.shown_graphics = graphics;
    drag_rest();
    if (!own_scaling()) fill_texture();
    draw();
    // Passes per second: the presents of each whole second.
    Clock::time_point now = Clock::now();
    win.rate_passes++;
    if (now - win.rate_since >= std::chrono::seconds(1)) {
        win.rate = static_cast<int>(
            win.rate_passes * 1e9 / std::chrono::duration_cast<std::chrono::nanoseconds>(now - win.rate_since).count() +
            0.5);
        win.rate_passes = 0;
        win.rate_since = now;
        const std::string line = win.slow.update(win.rate, win.slow_reason);
        if (!line.empty()) std::fprintf(stderr, "torulux: %s\n", line.c_str());
    }
    if (win.window) update_title();
}

// Handles window and key events until the deadline (at once if it has passed).
void window_wait_until(Clock::time_point deadline) {
    SDL_Event e;
    for (;;) {
        while (SDL_PollEvent(&e)) handle_event(e);
        Clock::time_point now = Clock::now();
        update_cursor(now);
        if (now >= deadline) return;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (ms >= 1) {
            if (SDL_WaitEventTimeout(&e, static_cast<int>(ms))) handle_event(e);
        } else {
            std::this_thread::sleep_until(deadline);
        }
    }
}

// The window's tick is wall time since the first retrace.
int64_t Window::wait_retrace(int64_t tick) {
    Clock::time_point now = Clock::now();
    if (tick < 0) {
        win.start_time = now;
        window_wait_until(now);  // takes in what is already there
        return 0;
    }
    // Sleep to the start of the next retrace; one already running does not count.
    int64_t next = std::max(tick, static_cast<int64_t>((now - win.start_time) / tick_period)) + 1;
    window_wait_until(win.start_time + next * tick_period);
    return next;
}

// Paused: the clock stands still from the first call on; events are taken in, the frame on
// show drawn again when the window asks for it, for at most a tick at a time.
void Window::idle() {
    Clock::time_point now = Clock::now();
    if (!win.clock_held) {
        win.clock_held = true;
        win.held_since = now;
        win.rate = -1;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(
            &e, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(tick_period).count())))
        handle_event(e);
    while (SDL_PollEvent(&e)) handle_event(e);
    update_cursor(Clock::now());
    update_title();
    if (win.redraw && win.renderer) draw();
}

// The clock goes on from where it stood, and the speed is counted afresh.
void Window::resume() {
    if (!win.clock_held) return;
    Clock::time_point now = Clock::now();
    win.start_time += now - win.held_since;
    win.clock_held = false;
    win.rate_since = now;
    win.rate_passes = 0;
    update_title();
}

}  // namespace

void set_window_event_filter(std::function<bool(const SDL_Event&)> filter) { win.event_filter = std::move(filter); }

void set_window_strip(int rows, std::function<void(SDL_Renderer*, const SDL_Rect& strip)> draw) {
    win.strip_rows = std::max(0, rows);
    win.strip_draw = std::move(draw);
}

void set_window_cpu_scaling(bool allowed) { win.cpu_scaling_allowed = allowed; }

void window_pump(Clock::time_point deadline) { window_wait_until(deadline); }

void window_redraw() {
    if (!win.renderer) return;
    draw();
    update_title();
}

WindowOptions& window_options() {
    static WindowOptions options;
    return options;
}

Display& window_display() {
    static Window display;
    return display;
}

}  // namespace platform
