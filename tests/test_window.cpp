// test_window.cpp — the SDL2 window back end: where its picture goes and how it is scaled, the
// overscan colour around it, its keys by physical position, the pause and its one-pass step, a
// game controller's D-pad, F3's profile readout, the filters and F9, the pointer, and no
// display at all.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "demo/bringup.h"
#include "demo/model.h"
#include "demo/shadow.h"
#include "engine/system/system.h"
#include "platform/display.h"
#include "platform/filter.h"
#include "platform/media.h"
#include "platform/session.h"
#include "platform/sharp_scale.h"
#include "platform/window.h"
#include "support/hostile.h"
#include "support/platform_images.h"
#include "support/scene_run.h"
#include "support/virtual_pad.h"

using platform::FilterKind;

namespace {

// A random frame and DAC with 6-bit components.
void RandomFrame(std::mt19937& rng, std::vector<uint8_t>& screen, std::vector<uint8_t>& dac) {
    screen.resize(64000);
    dac.resize(768);
    for (auto& p : screen) p = static_cast<uint8_t>(rng());
    for (auto& c : dac) c = static_cast<uint8_t>(rng() % 64);
}

SDL_Renderer* OpenWindowRenderer() {
    for (Uint32 id = 1; id < 64; id++)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return SDL_GetRenderer(w);
    return nullptr;
}

// The whole window as the renderer holds it, letterbox bars included.
std::vector<uint32_t> ReadWholeWindow(SDL_Renderer* r, int* w, int* h) {
    SDL_GetRendererOutputSize(r, w, h);
    std::vector<uint32_t> pixels(*w * *h);
    EXPECT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), *w * 4), 0) << SDL_GetError();
    for (auto& p : pixels) p |= 0xFF000000u;  // a window without alpha leaves the top byte as it likes
    return pixels;
}

// A window of the back end opened for the case, at its size, showing the frame.
struct ShownWindow {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
};
ShownWindow Show(int resize_w, int resize_h, const std::vector<uint8_t>& screen, const std::vector<uint8_t>& dac,
                 uint8_t overscan) {
    platform::Display& window = platform::window_display();
    std::string err;
    EXPECT_TRUE(window.open(platform::session_host(), &err)) << err;
    SDL_Renderer* r = OpenWindowRenderer();
    EXPECT_NE(r, nullptr);
    if (!r) return {};
    if (resize_w) {
        SDL_SetWindowSize(SDL_RenderGetWindow(r), resize_w, resize_h);
        SDL_PumpEvents();
    }
    window.present(screen.data(), dac.data(), overscan, true);  // takes up the size
    SDL_SetRenderDrawColor(r, 1, 2, 3, 255);                    // leftovers the next frame must cover
    SDL_RenderClear(r);
    window.present(screen.data(), dac.data(), overscan, true);
    ShownWindow shown;
    shown.pixels = ReadWholeWindow(r, &shown.w, &shown.h);
    window.close();
    return shown;
}

}  // namespace

TEST(Window, PictureTakesItsPlaceAndTheBarsShowTheOverscanColour) {
    // Where the picture goes, worked out by hand: the largest rectangle of its shape (4:3, or
    // 8:5 square-pixelled) centred in the window; with whole factors k across and m down, m
    // the nearest to 1.2 k that fits and never under k. Inside it at each frame pixel's
    // centre, the frame's colour; whole blocks of it where the picture is whole multiples. A
    // window of whole factors opens at the picture's size: on the dummy display's 1024x768
    // desktop 3x3 blocks, the nearest to 5x6 that fit.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::mt19937 rng(3);
    std::vector<uint8_t> screen, dac;
    RandomFrame(rng, screen, dac);
    const uint8_t overscan = 77;
    for (auto& p : screen) p = p == overscan ? 0 : p;  // its colour is the bars' alone
    dac[overscan * 3] = 0x3F, dac[overscan * 3 + 1] = 0x10, dac[overscan * 3 + 2] = 0x01;
    const uint32_t bar = 0xFFFF4104u, junk = 0xFF010203u;  // 1 and 3 are no widened value
    std::vector<uint32_t> argb(64000);
    platform::dac_to_argb_plain(screen.data(), dac.data(), argb.data());
    struct Case {
        int scale;
        bool aspect, integer;
        int resize_w, resize_h;  // 0: as opened
        SDL_Rect picture;
        bool blocks;  // whole blocks of k x m pixels
    };
    const Case cases[] = {
        {1, true, false, 0, 0, {0, 0, 320, 240}, false},
        {2, true, false, 0, 0, {0, 0, 640, 480}, false},
        {3, true, false, 0, 0, {0, 0, 960, 720}, false},
        {1, false, false, 0, 0, {0, 0, 320, 200}, true},
        {2, false, false, 0, 0, {0, 0, 640, 400}, true},
        {1, true, false, 644, 483, {0, 0, 644, 483}, false},
        {1, true, false, 1000, 750, {0, 0, 1000, 750}, false},
        {1, false, false, 1000, 625, {0, 0, 1000, 625}, false},
        {1, true, false, 400, 240, {40, 0, 320, 240}, false},
        {1, true, false, 321, 240, {0, 0, 320, 240}, false},
        {1, true, false, 320, 300, {0, 30, 320, 240}, false},
        {1, false, false, 1000, 750, {0, 62, 1000, 625}, false},
        {2, true, true, 0, 0, {0, 0, 640, 400}, true},
        {3, true, true, 0, 0, {0, 0, 960, 600}, true},
        {0, true, true, 0, 0, {0, 0, 960, 600}, true},
        {0, false, true, 0, 0, {0, 0, 960, 600}, true},
        {1, true, true, 1600, 1200, {0, 0, 1600, 1200}, true},
        {1, true, true, 1280, 1024, {0, 12, 1280, 1000}, true},
        {1, true, true, 1920, 1080, {320, 40, 1280, 1000}, true},
        {1, true, true, 3840, 2160, {1120, 480, 1600, 1200}, true},
        {1, true, true, 1600, 1500, {0, 150, 1600, 1200}, true},
        {1, true, true, 1000, 750, {20, 75, 960, 600}, true},
        {1, false, true, 1000, 750, {20, 75, 960, 600}, true},
        {1, true, true, 700, 700, {30, 150, 640, 400}, true},
        {1, true, true, 320, 240, {0, 20, 320, 200}, true},
    };
    for (const Case& c : cases) {
        platform::window_options() = {};
        platform::window_options().scale = c.scale;
        platform::window_options().aspect = c.aspect;
        platform::window_options().integer_scale = c.integer;
        const ShownWindow shown = Show(c.resize_w, c.resize_h, screen, dac, overscan);
        // A window of whole factors opens at the picture's size.
        const int want_w = c.resize_w ? c.resize_w : c.integer ? c.picture.w : 320 * c.scale;
        const int want_h = c.resize_w ? c.resize_h : c.integer ? c.picture.h : (c.aspect ? 240 : 200) * c.scale;
        ASSERT_EQ(shown.w, want_w);
        ASSERT_EQ(shown.h, want_h);
        const SDL_Rect& p = c.picture;
        const std::string at = std::to_string(shown.w) + "x" + std::to_string(shown.h) + (c.integer ? " whole" : "");
        for (int y = 0; y < shown.h; y++)
            for (int x = 0; x < shown.w; x++) {
                const uint32_t v = shown.pixels[y * shown.w + x];
                ASSERT_NE(v, junk) << x << "," << y << " at " << at;
                const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
                if (!inside) {
                    ASSERT_EQ(v, bar) << x << "," << y << " at " << at;
                } else if (c.blocks) {
                    const int sx = (x - p.x) * 320 / p.w, sy = (y - p.y) * 200 / p.h;
                    ASSERT_EQ(v, argb[sy * 320 + sx]) << x << "," << y << " at " << at;
                }
            }
        // Where each frame pixel is two or more window pixels each way, its centre shows its
        // colour unblended.
        if (p.w < 640 || p.h < 400) continue;
        for (int sy = 0; sy < 200; sy++)
            for (int sx = 0; sx < 320; sx++) {
                const int x = p.x + (2 * sx + 1) * p.w / 640, y = p.y + (2 * sy + 1) * p.h / 400;
                ASSERT_EQ(shown.pixels[y * shown.w + x], argb[sy * 320 + sx]) << sx << "," << sy << " at " << at;
            }
    }
}

TEST(Window, EveryRowAndColumnCoversTheSameWidthOfTheWindow) {
    // Rows and columns of the frame alternately white and black: the white in the window
    // around each white row (or column) adds up to its height (or width) there. Filtered from
    // whole blocks, every row gets the same share of the window, give or take a fifth of a
    // pixel (the filter's own rounding); nearest-pixel scaling would make them whole pixels of
    // two sizes, some of them off by more than that.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::vector<uint8_t> dac(768, 0);
    dac[3] = dac[4] = dac[5] = 63;  // colour 1 white
    struct Case {
        int w, h;
        bool integer;
        double row, column;  // window pixels per frame pixel
    };
    const Case cases[] = {{960, 720, false, 3.6, 3.0},     {640, 480, false, 2.4, 2.0},
                          {1000, 750, false, 3.75, 3.125}, {700, 525, false, 2.625, 2.1875},
                          {960, 720, true, 3, 3},          {1280, 1024, true, 5, 4}};
    for (bool columns : {false, true}) {
        std::vector<uint8_t> screen(64000);
        for (int i = 0; i < 64000; i++) screen[i] = columns ? (i % 320) % 2 : (i / 320) % 2;
        for (const Case& c : cases) {
            platform::window_options() = {};
            platform::window_options().integer_scale = c.integer;
            const ShownWindow shown = Show(c.w, c.h, screen, dac, 0);
            ASSERT_EQ(shown.w, c.w);
            const double step = columns ? c.column : c.row;
            const int frame_pixels = columns ? 320 : 200, across = columns ? c.w : c.h;
            const int origin = (across - static_cast<int>(step * frame_pixels + 0.5)) / 2;
            // Along the middle of the other direction.
            auto white = [&](int i) {
                const uint32_t v = columns ? shown.pixels[(c.h / 2) * c.w + i] : shown.pixels[i * c.w + c.w / 2];
                return (v & 0xFF) / 255.0;
            };
            for (int k = 1; k < frame_pixels - 1; k += 2) {
                const int from = origin + static_cast<int>((k - 1) * step + step / 2);
                const int to = origin + static_cast<int>((k + 1) * step + step / 2);
                double sum = 0;
                for (int i = from; i <= to; i++) sum += white(i);
                EXPECT_NEAR(sum, step, c.integer ? 0 : 0.2) << (columns ? "column " : "row ") << k << " at " << c.w
                                                            << "x" << c.h << (c.integer ? " whole" : "");
            }
        }
    }
}

namespace {

// Sends one key through SDL as the window would receive it.
void PushKey(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
}

// The same, and a retrace takes it in.
void PressInWindow(SDL_Scancode sc, bool down) {
    PushKey(sc, down);
    vsync();
}

}  // namespace

TEST(Window, KeysSetKmapByPhysicalPosition) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::Config config;
    config.display = &platform::window_display();
    platform::window_options().scale = 1;
    std::string err;
    ASSERT_TRUE(platform::start(config, &err)) << err;
    static std::vector<uint8_t> block(131072);
    d_buffer = align_64k(block.data());
    initgraphics();
    initkbint();
    struct Case {
        SDL_Scancode sc;
        std::vector<int> entries;
    };
    const Case cases[] = {
        {SDL_SCANCODE_UP, {0x48}},
        {SDL_SCANCODE_KP_8, {0x48}},
        {SDL_SCANCODE_DOWN, {0x50}},
        {SDL_SCANCODE_LEFT, {0x4B}},
        {SDL_SCANCODE_RIGHT, {0x4D}},
        {SDL_SCANCODE_INSERT, {0x52}},
        {SDL_SCANCODE_DELETE, {0x53}},
        {SDL_SCANCODE_KP_PLUS, {0x4E}},
        {SDL_SCANCODE_KP_MINUS, {0x4A}},
        {SDL_SCANCODE_MINUS, {0x0C, 0x4A}},
        {SDL_SCANCODE_EQUALS, {0x0D, 0x4E}},
        {SDL_SCANCODE_A, {0x1E}},
        {SDL_SCANCODE_Q, {0x10}},
        {SDL_SCANCODE_1, {0x02}},
        {SDL_SCANCODE_0, {0x0B}},
        {SDL_SCANCODE_SPACE, {0x39}},
        {SDL_SCANCODE_F10, {0x44}},
        {SDL_SCANCODE_F11, {0x57}},
        {SDL_SCANCODE_NONUSBACKSLASH, {0x56}},
        {SDL_SCANCODE_RCTRL, {0x1D}},
        {SDL_SCANCODE_KP_ENTER, {0x1C}},
    };
    for (const Case& c : cases) {
        for (auto& k : KMAP) k = 0;
        KMAP[0x60] = 1;  // the E0 prefix of a grey key clears it
        PressInWindow(c.sc, true);
        for (int e : c.entries) EXPECT_EQ(KMAP[e], 1) << SDL_GetScancodeName(c.sc) << " entry " << e;
        int held = 0;
        for (int i = 0; i < 128; i++) held += i != 0x60 && KMAP[i];
        EXPECT_EQ(held, static_cast<int>(c.entries.size())) << SDL_GetScancodeName(c.sc);
        PressInWindow(c.sc, false);
        for (int e : c.entries) EXPECT_EQ(KMAP[e], 0) << SDL_GetScancodeName(c.sc) << " entry " << e;
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);  // closing the window presses Escape
    vsync();
    EXPECT_EQ(KMAP[KEY_ESC], 1);
    removekbint();
    inittext();
    platform::stop();
    EXPECT_EQ(platform::ended_by_signal(), 0) << "closing the window is no signal: the program ends with 0";
    d_buffer = nullptr;
}

// F12 that cannot write its picture says which file and why, and leaves nothing behind.
namespace {

// What the window hands its host, as one line per call.
struct RecordingHost final : platform::Host {
    std::string log;
    bool pause = false;
    std::vector<uint8_t> shot, shot_dac;
    void key(uint8_t byte) override {
        char b[16];
        std::snprintf(b, sizeof b, "key %02x;", byte);
        log += b;
    }
    void escape() override { log += "escape;"; }
    void toggle_pause() override {
        pause = !pause;
        log += "pause;";
    }
    void step() override { log += "step;"; }
    bool paused() const override { return pause; }
    void toggle_capture() override { log += "capture;"; }
    void screenshot(const uint8_t* screen, const uint8_t* dac) override {
        log += "screenshot;";
        shot.assign(screen, screen + 64000);
        shot_dac.assign(dac, dac + 768);
    }
    void toggle_profile() override { log += "profile;"; }
    int64_t tick() const override { return 0; }
};

}  // namespace

// The window's own keys go to its host, F12 with the frame on show; the scene's keys go as
// scan code bytes; closing the window asks for Escape.
TEST(Window, InputGoesToTheHost) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const struct {
        std::vector<SDL_Scancode> taps;  // each pressed and let go
        const char* log;
    } cases[] = {
        {{SDL_SCANCODE_F12}, "screenshot;key 58;key d8;"},  // the scene sees F11 and F12 too
        {{SDL_SCANCODE_F11}, "capture;key 57;key d7;"},
        {{SDL_SCANCODE_F3}, "profile;"},
        {{SDL_SCANCODE_P}, "pause;"},
        {{SDL_SCANCODE_PAUSE, SDL_SCANCODE_PERIOD}, "pause;step;"},
        {{SDL_SCANCODE_PERIOD}, "key 34;key b4;"},
        {{SDL_SCANCODE_A}, "key 1e;key 9e;"},
        {{SDL_SCANCODE_UP}, "key e0;key 48;key e0;key c8;"},
    };
    std::mt19937 rng(7);
    std::vector<uint8_t> screen, dac;
    RandomFrame(rng, screen, dac);
    platform::Display& window = platform::window_display();
    RecordingHost host;
    platform::window_options().scale = 1;
    std::string err;
    ASSERT_TRUE(window.open(host, &err)) << err;
    window.present(screen.data(), dac.data(), 0, true);
    int64_t tick = window.wait_retrace(-1);
    for (const auto& c : cases) {
        host.log.clear();
        host.pause = false;
        for (SDL_Scancode sc : c.taps) {
            PushKey(sc, true);
            PushKey(sc, false);
            tick = window.wait_retrace(tick);
        }
        EXPECT_EQ(host.log, c.log) << SDL_GetScancodeName(c.taps.front());
    }
    EXPECT_EQ(host.shot, screen);
    EXPECT_EQ(host.shot_dac, dac);
    host.log.clear();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    tick = window.wait_retrace(tick);
    EXPECT_EQ(host.log, "escape;");
    window.close();
}

TEST(Window, FailedScreenshotSaysWhy) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    hostile::TempDir dir("screenshot");
    hostile::FullDir full(dir / "full");
    const std::vector<std::string> before = hostile::listing(full.path);
    full.limit_here();
    platform::Config config;
    config.display = &platform::window_display();
    platform::window_options().scale = 1;
    config.screenshot_dir = full.path.string();
    std::string err;
    ASSERT_TRUE(platform::start(config, &err)) << err;
    static std::vector<uint8_t> block(131072);
    d_buffer = align_64k(block.data());
    initgraphics();
    vsync();
    // stderr through a pipe: a file-size limit (the full folder without root) stops no pipe.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int saved = dup(2);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[1]);
    PressInWindow(SDL_SCANCODE_F12, true);
    PressInWindow(SDL_SCANCODE_F12, false);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
    inittext();
    platform::stop();
    d_buffer = nullptr;
    EXPECT_EQ(said, "screenshot failed: cannot write '" + (full.path / "screenshot-0001.png").string() +
                        "': " + full.reason + "\n");
    EXPECT_EQ(hostile::listing(full.path), before);
}

// With --screenshot-scale N, F12 writes the 5N x 6N block form beside the 320x200 indexed
// screenshot: the same indices and palette, every pixel a block, no pHYs (its pixels square).
TEST(Window, ScaledScreenshotBesideTheIndexedOne) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    hostile::TempDir dir("scaled-screenshot");
    platform::Config config;
    config.display = &platform::window_display();
    platform::window_options().scale = 1;
    config.screenshot_dir = dir.path.string();
    config.screenshot_scale = 1;
    std::string err;
    ASSERT_TRUE(platform::start(config, &err)) << err;
    static std::vector<uint8_t> block(131072);
    d_buffer = align_64k(block.data());
    initgraphics();
    for (int i = 0; i < 64000; i++) d_buffer[i] = static_cast<uint8_t>(i % 320 + i / 320 * 3);
    dbuffer();
    vsync();
    testing::internal::CaptureStderr();
    PressInWindow(SDL_SCANCODE_F12, true);
    PressInWindow(SDL_SCANCODE_F12, false);
    const std::string said = testing::internal::GetCapturedStderr();
    inittext();
    platform::stop();
    d_buffer = nullptr;
    const std::filesystem::path small = dir / "screenshot-0001.png", big = dir / "screenshot-0001-1600x1200.png";
    EXPECT_EQ(said, "screenshot: " + small.string() + "\nscreenshot: " + big.string() + "\n");
    IndexedPng a, b;
    ASSERT_TRUE(ReadIndexedPng(small.string(), &a));
    ASSERT_TRUE(ReadIndexedPng(big.string(), &b));
    EXPECT_EQ(a.width, 320);
    EXPECT_EQ(b.width, 1600);
    EXPECT_EQ(b.height, 1200);
    EXPECT_EQ(b.palette, a.palette);
    EXPECT_EQ(b.phys_x, 0u);
    ASSERT_EQ(b.pixels.size(), size_t(1600 * 1200));
    for (int y = 0; y < 1200; y++)
        for (int x = 0; x < 1600; x++)
            ASSERT_EQ(b.pixels[size_t(y) * 1600 + x], a.pixels[size_t(y / 6) * 320 + x / 5]) << x << "," << y;
    EXPECT_EQ(a.pixels[320 * 7 + 11], uint8_t(11 + 7 * 3));
}

TEST(Window, NoDisplayIsOneLineNamingTheHeadlessWay) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    platform::Config config;
    config.display = &platform::window_display();
    std::string err;
    EXPECT_FALSE(platform::start(config, &err));
    EXPECT_EQ(err.find('\n'), std::string::npos);
    EXPECT_NE(err.find("--headless"), std::string::npos) << err;
    EXPECT_NE(err.find("--record"), std::string::npos) << err;
}

namespace {

void TapKey(SDL_Scancode sc) {
    PushKey(sc, true);
    PushKey(sc, false);
}

// A scene run in the window, paced by the wall clock as the program runs it, with a key script;
// at_frame runs in each presented frame (before it is kept) with the frame's index.
struct WindowRun {
    struct Shown {
        std::vector<uint8_t> pixels;
        int64_t tick;
        std::chrono::steady_clock::time_point when;
        VECTOR light_angles;
        bool kmap_has_window_keys;  // P, '.', F3, F9 or the Pause sequence reached KMAP
    };
    std::vector<Shown> frames;
};
WindowRun RunInWindow(const char* scene, int frames, const std::function<void(int64_t)>& at_frame,
                      const std::string& keys = "", bool mouse = true) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);        // tests/e2e_window_features.sh runs some under Xvfb
    light_source_ang = light_source = {0, 0, 0};  // as a fresh program starts the lit-model scene
    static const std::vector<uint8_t> page(65536);
    WindowRun run;
    platform::Config config;
    config.display = &platform::window_display();
    platform::window_options().scale = 1;
    config.frames = frames;
    config.keys = keys;
    platform::window_options().mouse = mouse;
    config.sinks.push_back(platform::frame_hook([&](const platform::PresentedFrame& f) {
        at_frame(f.index);
        bool window_keys = KMAP[0x19] || KMAP[0x34] || KMAP[0x3D] || KMAP[0x43] || KMAP[0x45] || KMAP[0x1D];
        run.frames.push_back({std::vector<uint8_t>(f.screen, f.screen + 64000), f.tick,
                              std::chrono::steady_clock::now(), light_source_ang, window_keys});
    }));
    std::string err;
    EXPECT_TRUE(RunScene(*FindScene(scene), config, &err, page.data())) << err;
    return run;
}

// Two runs of n frames that turned the light alike and drew the same.
void ExpectSameFrames(const WindowRun& a, const WindowRun& b, size_t n) {
    ASSERT_EQ(a.frames.size(), n);
    ASSERT_EQ(b.frames.size(), n);
    for (size_t k = 0; k < n; k++) {
        EXPECT_EQ(a.frames[k].light_angles.vy, b.frames[k].light_angles.vy) << k;
        EXPECT_EQ(a.frames[k].pixels, b.frames[k].pixels) << k;
    }
}

}  // namespace

TEST(Window, PauseHoldsTheClockAndTheFrameAndDotRunsOnePass) {
    // P pauses in frame 5; while the scene waits, '.' twice a little apart, then Pause goes on.
    std::thread presser;
    WindowRun run = RunInWindow("shadow", 16, [&](int64_t index) {
        if (index == 5) {
            TapKey(SDL_SCANCODE_P);
            presser = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                EXPECT_TRUE(platform::session_host().paused());
                TapKey(SDL_SCANCODE_PERIOD);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                TapKey(SDL_SCANCODE_PERIOD);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                TapKey(SDL_SCANCODE_PAUSE);
            });
        }
    });
    presser.join();
    ASSERT_EQ(run.frames.size(), 16u);
    // The frames as a run that never paused shows them, one pass each.
    light_source_ang = light_source = {0, 0, 0};
    std::vector<Frame> plain = ShownFrames("shadow", "", 16, std::vector<uint8_t>(65536).data());
    ASSERT_EQ(plain.size(), 16u);
    int held = 0;
    for (size_t k = 0; k < 16; k++) {
        EXPECT_EQ(run.frames[k].pixels, std::vector<uint8_t>(plain[k].pixels.begin(), plain[k].pixels.end())) << k;
        EXPECT_FALSE(run.frames[k].kmap_has_window_keys) << k;
        if (k == 0) continue;
        // The retrace clock stood still through the holds: one tick a pass, give or take one
        // for a slow pass, though the holds took well over a second.
        EXPECT_GE(run.frames[k].tick - run.frames[k - 1].tick, 1) << k;
        EXPECT_LE(run.frames[k].tick - run.frames[k - 1].tick, 2) << k;
        if (run.frames[k].when - run.frames[k - 1].when > std::chrono::milliseconds(250)) held++;
    }
    EXPECT_EQ(held, 3) << "held before each '.' and before going on";
    EXPECT_GE(run.frames.back().when - run.frames.front().when, std::chrono::milliseconds(1300));
}

// The window closed while the lit-model scene waits for keypad +'s release, a release that
// never comes: the run ends at the next poll, as Escape and not as a signal (SIGALRM, caught,
// ends it otherwise).
TEST(Window, ClosingTheWindowEndsAWaitForAKeysRelease) {
    std::thread closer;
    alarm(20);
    WindowRun run = RunInWindow(
        "shadow", 80,
        [&](int64_t index) {
            if (index != 0) return;
            closer = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            });
        },
        "kpplus@3-99999999999");
    alarm(0);
    closer.join();
    EXPECT_EQ(platform::ended_by_signal(), 0);
    EXPECT_GE(run.frames.size(), 3u) << "the key went down";
    EXPECT_LE(run.frames.size(), 5u) << "the run ended in the pass that waits";
}

TEST(Window, GamepadDpadMovesTheLightAsTheArrowKeyDoes) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");  // the test's window has no focus
    SDL_Joystick* pad = nullptr;
    WindowRun by_pad = RunInWindow("shadow", 14, [&](int64_t index) {
        if (index == 1) {  // plugged in while the scene runs
            pad = AttachVirtualPad();
            ASSERT_NE(pad, nullptr) << SDL_GetError();
        }
        if (index == 4) SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
        if (index == 9) SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0);
    });
    WindowRun by_key = RunInWindow("shadow", 14, [](int64_t index) {
        if (index == 4) PushKey(SDL_SCANCODE_RIGHT, true);
        if (index == 9) PushKey(SDL_SCANCODE_RIGHT, false);
    });
    ExpectSameFrames(by_pad, by_key, 14);
    EXPECT_EQ(by_key.frames.back().light_angles.vy, 5 * 32) << "Right held for five passes";
}

namespace {

void PushButton(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

void PushMotion(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    e.motion.state = SDL_BUTTON_LMASK;
    SDL_PushEvent(&e);
}

}  // namespace

// A drag to the right turns the light as Right held does, frame for frame; once the drag rests
// the key is let go; without the button, or with --no-mouse, the pointer turns nothing.
TEST(Window, MouseDragTurnsTheLightAsTheArrowKeyDoes) {
    const auto drag = [](int64_t index) {
        if (index == 4) PushButton(true), PushMotion(10, 0);
        if (index > 4 && index < 9) PushMotion(3, 0);
        if (index == 9) PushButton(false);
    };
    WindowRun by_mouse = RunInWindow("shadow", 14, drag);
    WindowRun by_key = RunInWindow("shadow", 14, [](int64_t index) {
        if (index == 4) PushKey(SDL_SCANCODE_RIGHT, true);
        if (index == 9) PushKey(SDL_SCANCODE_RIGHT, false);
    });
    ExpectSameFrames(by_mouse, by_key, 14);
    EXPECT_EQ(by_mouse.frames.back().light_angles.vy, 5 * 32);
    // Up and left: the other two arrows; the button held still, the keys let go.
    WindowRun resting = RunInWindow("shadow", 24, [](int64_t index) {
        if (index == 2) PushButton(true), PushMotion(-4, -4);
        if (index == 23) PushButton(false);
    });
    ASSERT_EQ(resting.frames.size(), 24u);
    EXPECT_GT(resting.frames[10].light_angles.vy, 2048) << "turned left: below 0, as angles wrap";
    EXPECT_NE(resting.frames[10].light_angles.vx, 0);
    EXPECT_EQ(resting.frames[23].light_angles.vy, resting.frames[14].light_angles.vy) << "the drag rested";
    EXPECT_EQ(resting.frames[23].light_angles.vx, resting.frames[14].light_angles.vx);
    for (bool mouse : {true, false}) {
        WindowRun still = RunInWindow(
            "shadow", 10,
            [mouse](int64_t index) {
                if (index == 2 && !mouse) PushButton(true);
                if (index > 2 && index < 8) PushMotion(5, 5);
            },
            "", mouse);
        ASSERT_EQ(still.frames.size(), 10u);
        EXPECT_EQ(still.frames.back().light_angles.vy, 0) << (mouse ? "no button" : "--no-mouse");
        EXPECT_EQ(still.frames.back().light_angles.vx, 0);
    }
}

TEST(Window, F3TurnsTheProfileReadoutOnAndOff) {
    WindowRun run = RunInWindow("bump", 14, [](int64_t index) {
        if (index == 3 || index == 9) TapKey(SDL_SCANCODE_F3);
    });
    std::vector<Frame> plain = ShownFrames("bump", "", 14, std::vector<uint8_t>(65536).data());
    ASSERT_EQ(run.frames.size(), 14u);
    ASSERT_EQ(plain.size(), 14u);
    for (size_t k = 0; k < 14; k++) {
        std::vector<uint8_t> shown = run.frames[k].pixels, want(plain[k].pixels.begin(), plain[k].pixels.end());
        bool corner_differs = false;
        for (int y = 0; y < 5; y++) {
            corner_differs = corner_differs || std::memcmp(&shown[y * 320], &want[y * 320], 48) != 0;
            std::memset(&shown[y * 320], 0, 48);
            std::memset(&want[y * 320], 0, 48);
        }
        EXPECT_EQ(shown, want) << "frame " << k << " outside the corner";
        // F3 in frame 3 is taken at the next retrace, so pass 4 is the first timed and frame 5,
        // shown in pass 5, the first to carry a count; F3 in frame 9 takes it off frame 10.
        EXPECT_EQ(corner_differs, k >= 5 && k <= 9) << "frame " << k;
        EXPECT_FALSE(run.frames[k].kmap_has_window_keys) << k;
    }
}

TEST(Window, PointerHidesInFullscreenAndAfterTwoSecondsAtRest) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::Display& window = platform::window_display();
    platform::window_options().scale = 1;
    std::string err;
    ASSERT_TRUE(window.open(platform::session_host(), &err)) << err;
    int64_t tick = window.wait_retrace(-1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1800)) tick = window.wait_retrace(tick);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "moved 1.8 s ago";
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2200)) tick = window.wait_retrace(tick);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "at rest for 2.2 s";
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    SDL_PushEvent(&motion);
    tick = window.wait_retrace(tick);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "moved again";
    SDL_Event alt_enter{};
    alt_enter.type = SDL_KEYDOWN;
    alt_enter.key.state = SDL_PRESSED;
    alt_enter.key.keysym.scancode = SDL_SCANCODE_RETURN;
    alt_enter.key.keysym.mod = KMOD_LALT;
    SDL_PushEvent(&alt_enter);
    tick = window.wait_retrace(tick);
    tick = window.wait_retrace(tick);
    SDL_Window* w = SDL_RenderGetWindow(OpenWindowRenderer());
    ASSERT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "fullscreen";
    window.close();
}

TEST(Window, NoSmallerThanThePictureAtScaleOne) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    for (bool aspect : {true, false}) {
        platform::Display& window = platform::window_display();
        platform::window_options().scale = 2;
        platform::window_options().aspect = aspect;
        std::string err;
        ASSERT_TRUE(window.open(platform::session_host(), &err)) << err;
        SDL_Window* w = SDL_RenderGetWindow(OpenWindowRenderer());
        SDL_SetWindowSize(w, 150, 100);
        int width = 0, height = 0;
        SDL_GetWindowSize(w, &width, &height);
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, aspect ? 240 : 200);
        window.close();
    }
}

TEST(Window, CpuScalingGivesEachWindowPixelTheFramePixelsItCovers) {
    // Every window pixel, worked out by hand: the frame pixels under it, each weighing the
    // share of it that it covers; a frame pixel covering it whole shows unblended.
    std::mt19937 rng(5);
    std::vector<uint8_t> frame(32 * 20);
    for (auto& p : frame) p = static_cast<uint8_t>(rng());
    uint32_t palette[256];
    for (auto& c : palette) c = 0xFF000000u | (rng() & 0xFFFFFFu);
    for (auto [w, h] : {std::pair{32, 20}, {64, 40}, {64, 48}, {100, 75}, {33, 21}, {47, 20}, {384, 240}}) {
        platform::SharpScaler scaler;
        ASSERT_TRUE(scaler.resize(32, 20, w, h));
        const int pitch = w + 3;
        std::vector<uint32_t> out(pitch * h, 0);
        scaler.scale(frame.data(), palette, out.data(), pitch);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                double want[3] = {0, 0, 0};
                bool whole = false;
                for (int sy = 0; sy < 20; sy++)
                    for (int sx = 0; sx < 32; sx++) {
                        auto overlap = [](double a0, double a1, double b0, double b1) {
                            return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
                        };
                        const double share = overlap(x * 32.0 / w, (x + 1) * 32.0 / w, sx, sx + 1) * w / 32.0 *
                                             overlap(y * 20.0 / h, (y + 1) * 20.0 / h, sy, sy + 1) * h / 20.0;
                        whole = whole || share > 1 - 1e-9;
                        for (int c = 0; c < 3; c++)
                            want[c] += share * ((palette[frame[sy * 32 + sx]] >> (8 * c)) & 0xFF);
                    }
                const uint32_t v = out[y * pitch + x];
                if (whole) {
                    ASSERT_EQ(v, palette[frame[(y * 20 / h) * 32 + x * 32 / w]])
                        << x << "," << y << " at " << w << "x" << h;
                }
                for (int c = 0; c < 3; c++)
                    ASSERT_NEAR(double((v >> (8 * c)) & 0xFF), want[c], 2.0)
                        << x << "," << y << " at " << w << "x" << h;
                ASSERT_EQ(v >> 24, 0xFFu);
            }
    }
    platform::SharpScaler scaler;
    EXPECT_FALSE(scaler.resize(32, 20, 31, 40));  // smaller than the frame: not its work
}

// Under a filter the picture is the sharp scaling's at a whole factor down (the largest height
// of whole multiples of 200 rows that fits), through the filter's tone table and its rows; the
// bars take the tone too. Without scanlines or CRT the tone alone changes nothing of the place.
TEST(Window, FilterShowsTheFilteredPictureAtAWholeFactorDown) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::mt19937 rng(9);
    std::vector<uint8_t> screen, dac;
    RandomFrame(rng, screen, dac);
    const uint8_t overscan = 5;
    const struct {
        platform::ScreenFilter filter;
        SDL_Rect picture;  // in a 1024x768 window
    } cases[] = {
        {{FilterKind::crt, 100, 0, 0}, {112, 84, 800, 600}},
        {{FilterKind::scanlines, 150, -10, 30}, {112, 84, 800, 600}},
        {{FilterKind::none, 70, 20, 0}, {0, 0, 1024, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::filter_name(c.filter.kind));
        platform::window_options() = {};
        platform::window_options().scale = 1;
        platform::window_options().filter = c.filter;
        const ShownWindow shown = Show(1024, 768, screen, dac, overscan);
        ASSERT_EQ(shown.w, 1024);
        ASSERT_EQ(shown.h, 768);
        uint32_t palette[256];
        platform::filter_palette(c.filter, dac.data(), palette);
        platform::SharpScaler scaler;
        ASSERT_TRUE(scaler.resize(320, 200, c.picture.w, c.picture.h));
        scaler.set_filter(c.filter.kind);
        std::vector<uint32_t> want(size_t(c.picture.w) * c.picture.h);
        scaler.scale(screen.data(), palette, want.data(), c.picture.w);
        for (int y = 0; y < shown.h; y++)
            for (int x = 0; x < shown.w; x++) {
                const bool inside = x >= c.picture.x && x < c.picture.x + c.picture.w && y >= c.picture.y &&
                                    y < c.picture.y + c.picture.h;
                const uint32_t expected =
                    inside ? want[size_t(y - c.picture.y) * c.picture.w + (x - c.picture.x)] : palette[overscan];
                ASSERT_EQ(shown.pixels[size_t(y) * shown.w + x], expected) << x << "," << y;
            }
    }
}

// F9 steps the filter, none to scanlines to crt and back, which the title names; the scene
// never sees the key and its frames stay as they are.
TEST(Window, F9StepsTheFilterAndTheTitleNamesIt) {
    std::vector<std::string> titles;
    WindowRun run = RunInWindow("bump", 14, [&titles](int64_t index) {
        if (index == 2 || index == 6 || index == 10) TapKey(SDL_SCANCODE_F9);
        titles.push_back(SDL_GetWindowTitle(SDL_RenderGetWindow(OpenWindowRenderer())));
    });
    std::vector<Frame> plain = ShownFrames("bump", "", 14, std::vector<uint8_t>(65536).data());
    ASSERT_EQ(run.frames.size(), 14u);
    ASSERT_EQ(plain.size(), 14u);
    for (size_t k = 0; k < 14; k++) {
        EXPECT_EQ(run.frames[k].pixels, std::vector<uint8_t>(plain[k].pixels.begin(), plain[k].pixels.end())) << k;
        EXPECT_FALSE(run.frames[k].kmap_has_window_keys) << k;
    }
    // A key pushed in frame k is taken in at the next retrace: the title of frame k + 2 shows it.
    const struct {
        size_t frame;
        const char* name;  // nullptr: no filter named
    } seen[] = {{1, nullptr}, {4, "scanlines"}, {8, "crt"}, {12, nullptr}};
    for (const auto& s : seen) {
        SCOPED_TRACE(titles[s.frame]);
        for (const char* name : {"scanlines", "crt"})
            EXPECT_EQ(titles[s.frame].find(std::string(" — ") + name) != std::string::npos,
                      s.name && std::string(s.name) == name);
    }
}
