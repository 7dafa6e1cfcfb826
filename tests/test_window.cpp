// test_window.cpp — the SDL2 window back end: its picture through the DAC with the overscan
// colour around it at every size, its keys by physical position, and no display at all.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "demo/bringup.h"
#include "engine/system/system.h"
#include "platform/display.h"
#include "platform/media.h"
#include "platform/session.h"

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

// The whole window as the renderer holds it, letterbox bars included (a read with the picture's
// logical size set sees only the picture).
std::vector<uint32_t> ReadWholeWindow(SDL_Renderer* r, int shown_h, int* w, int* h) {
    SDL_GetRendererOutputSize(r, w, h);
    SDL_RenderSetLogicalSize(r, 0, 0);
    std::vector<uint32_t> pixels(*w * *h);
    EXPECT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), *w * 4), 0) << SDL_GetError();
    for (auto& p : pixels) p |= 0xFF000000u;  // a window without alpha leaves the top byte as it likes
    SDL_RenderSetLogicalSize(r, 320, shown_h);
    return pixels;
}

}  // namespace

TEST(Window, PictureCoversItsShapeAndTheBarsShowTheOverscanColour) {
    // The window must show what the frame as an ARGB8888 texture, drawn over the overscan
    // colour, shows; a window of the picture's own shape has no bars, so nothing of an earlier
    // frame may show anywhere.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::mt19937 rng(3);
    std::vector<uint8_t> screen, dac;
    RandomFrame(rng, screen, dac);
    const uint8_t overscan = 77;
    for (auto& p : screen) p = p == overscan ? 0 : p;  // its colour is the bars' alone
    dac[overscan * 3] = 0x3F, dac[overscan * 3 + 1] = 0x10, dac[overscan * 3 + 2] = 0x01;
    platform::Display& window = platform::window_display();
    const uint32_t bar = 0xFFFF4104u, junk = 0xFF010203u;  // 1 and 3 are no widened value
    std::vector<uint32_t> argb(64000);
    platform::dac_to_argb_plain(screen.data(), dac.data(), argb.data());
    struct Case {
        int scale;
        bool aspect;
        int resize_w, resize_h;  // 0: as opened
        bool bars;
    };
    const Case cases[] = {{1, true, 0, 0, false},       {2, true, 0, 0, false},       {3, true, 0, 0, false},
                          {1, false, 0, 0, false},      {2, false, 0, 0, false},      {1, true, 644, 483, false},
                          {1, true, 1000, 750, false},  {1, false, 1000, 625, false}, {1, true, 400, 240, true},
                          {1, true, 321, 240, true},    {1, true, 320, 300, true},    {1, false, 1000, 750, true}};
    for (const Case& c : cases) {
        platform::Config config;
        config.scale = c.scale;
        config.aspect = c.aspect;
        const int shown_h = c.aspect ? 240 : 200;
        std::string err;
        ASSERT_TRUE(window.open(config, &err)) << err;
        SDL_Renderer* r = OpenWindowRenderer();
        ASSERT_NE(r, nullptr);
        if (c.resize_w) {
            SDL_SetWindowSize(SDL_RenderGetWindow(r), c.resize_w, c.resize_h);
            SDL_PumpEvents();
        }
        window.present(screen.data(), dac.data(), overscan, true);  // takes up the size
        SDL_SetRenderDrawColor(r, 1, 2, 3, 255);  // leftovers the next frame must cover
        SDL_RenderClear(r);
        window.present(screen.data(), dac.data(), overscan, true);
        int w = 0, h = 0;
        std::vector<uint32_t> shown = ReadWholeWindow(r, shown_h, &w, &h);
        EXPECT_EQ(w, c.resize_w ? c.resize_w : 320 * c.scale);
        EXPECT_EQ(h, c.resize_w ? c.resize_h : shown_h * c.scale);
        SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 320, 200);
        ASSERT_NE(t, nullptr);
        SDL_UpdateTexture(t, nullptr, argb.data(), 320 * 4);
        SDL_SetRenderDrawColor(r, 0xFF, 0x41, 0x04, 255);
        SDL_RenderClear(r);
        SDL_RenderCopy(r, t, nullptr, nullptr);
        SDL_RenderFlush(r);
        SDL_DestroyTexture(t);
        std::vector<uint32_t> expected = ReadWholeWindow(r, shown_h, &w, &h);
        ASSERT_EQ(shown.size(), expected.size());
        int bars = 0;
        for (size_t i = 0; i < shown.size(); i++) {
            ASSERT_NE(shown[i], junk) << "pixel " << i << " at size " << w << "x" << h;
            ASSERT_EQ(shown[i], expected[i]) << "pixel " << i << " at size " << w << "x" << h;
            bars += shown[i] == bar;
        }
        EXPECT_EQ(bars > 0, c.bars) << w << "x" << h;
        window.close();
    }
}

namespace {

// Sends one key through SDL as the window would receive it and lets a retrace take it in.
void PressInWindow(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
    vsync();
}

}  // namespace

TEST(Window, KeysSetKmapByPhysicalPosition) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::Config config;
    config.display = &platform::window_display();
    config.scale = 1;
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
        {SDL_SCANCODE_UP, {0x48}},       {SDL_SCANCODE_KP_8, {0x48}},     {SDL_SCANCODE_DOWN, {0x50}},
        {SDL_SCANCODE_LEFT, {0x4B}},     {SDL_SCANCODE_RIGHT, {0x4D}},    {SDL_SCANCODE_INSERT, {0x52}},
        {SDL_SCANCODE_DELETE, {0x53}},   {SDL_SCANCODE_KP_PLUS, {0x4E}},  {SDL_SCANCODE_KP_MINUS, {0x4A}},
        {SDL_SCANCODE_MINUS, {0x0C, 0x4A}}, {SDL_SCANCODE_EQUALS, {0x0D, 0x4E}}, {SDL_SCANCODE_A, {0x1E}},
        {SDL_SCANCODE_Q, {0x10}},        {SDL_SCANCODE_1, {0x02}},        {SDL_SCANCODE_0, {0x0B}},
        {SDL_SCANCODE_SPACE, {0x39}},    {SDL_SCANCODE_F10, {0x44}},      {SDL_SCANCODE_F11, {0x57}},
        {SDL_SCANCODE_NONUSBACKSLASH, {0x56}}, {SDL_SCANCODE_RCTRL, {0x1D}}, {SDL_SCANCODE_KP_ENTER, {0x1C}},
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
    d_buffer = nullptr;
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
