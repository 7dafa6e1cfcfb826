// bench_frame.cpp — the once-per-frame work on whole frames: clearing, presenting to screen memory,
// turning DAC colours into 32-bit pixels, beside memset, memcpy, table loops and SDL_BlitSurface.
#include <SDL.h>

#include <array>

#include "bench/bench_support.h"
#include "platform/device.h"
#include "platform/display.h"
#include "platform/filter.h"
#include "platform/media.h"
#include "platform/session.h"
#include "platform/window.h"
#include "platform/window_hooks.h"

namespace {

constexpr int kFrame = 64000;

// Screen memory as dbuffer sees it once mode 13h is set.
uint8_t* screen() {
    static uint8_t* s = [] {
        platform::bios_set_mode(0x13);
        return platform::screen_memory();
    }();
    return s;
}

// The DAC as 32-bit ARGB pixels, each 6-bit component widened to 8 bits.
std::array<uint32_t, 256> argb_palette() {
    screen();
    std::array<uint32_t, 256> pal{};
    const uint8_t* dac = platform::dac();
    for (int i = 0; i < 256; ++i)
        pal[i] = 0xFF000000u | platform::dac_to_8bit(dac[i * 3]) << 16 | platform::dac_to_8bit(dac[i * 3 + 1]) << 8 |
                 platform::dac_to_8bit(dac[i * 3 + 2]);
    return pal;
}

void bytes(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * kFrame); }

void BM_memset(benchmark::State& state) {
    for (auto _ : state) {
        std::memset(d_buffer, 0, kFrame);
        benchmark::ClobberMemory();
    }
    bytes(state);
}

void BM_memcpy(benchmark::State& state, uint8_t* dst) {
    for (auto _ : state) {
        std::memcpy(dst, d_buffer, kFrame);
        benchmark::ClobberMemory();
    }
    bytes(state);
}

// One lookup per pixel through a 256-entry byte table: the least a full-screen effect can do.
void BM_table_loop(benchmark::State& state) {
    // Aligned so that it never straddles a 4 KiB page, which slows every lookup that crosses.
    alignas(256) uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    benchmark::DoNotOptimize(table);
    // Local pointers: a byte store may alias the global pointers, which would be reloaded per pixel.
    uint8_t* dst = d_buffer;
    const uint8_t* src = t_page;
    for (auto _ : state) {
        for (int i = 0; i < kFrame; ++i) dst[i] = table[src[i]];
        benchmark::ClobberMemory();
    }
    bytes(state);
}

// The same through a 256-entry table of 32-bit pixels: the plain form of the present path.
void BM_palette_loop(benchmark::State& state) {
    const std::array<uint32_t, 256> pal = argb_palette();
    std::vector<uint32_t> out(kFrame);
    const uint8_t* src = d_buffer;
    for (auto _ : state) {
        for (int i = 0; i < kFrame; ++i) out[i] = pal[src[i]];
        benchmark::ClobberMemory();
    }
    bytes(state);
}

void BM_clrbuffer(benchmark::State& state) {
    for (auto _ : state) {
        clrbuffer();
        benchmark::ClobberMemory();
    }
    bytes(state);
}

void BM_dbuffer(benchmark::State& state) {
    screen();
    for (auto _ : state) {
        dbuffer();
        benchmark::ClobberMemory();
    }
    bytes(state);
}

// The window's conversion of a frame through the DAC into 32-bit pixels, and its one-pixel form.
void BM_dac_to_argb(benchmark::State& state, bool plain) {
    const uint8_t* dac = platform::dac();
    std::vector<uint32_t> out(kFrame);
    for (auto _ : state) {
        (plain ? platform::dac_to_argb_plain : platform::dac_to_argb)(d_buffer, dac, out.data(), 320);
        benchmark::ClobberMemory();
    }
    bytes(state);
}

// The window's whole present path at scale 1 on SDL's dummy display: the DAC turned into 32-bit
// pixels, the texture update, the copy to the window and the flip.
void BM_window_present(benchmark::State& state) {
    platform::Display& window = platform::window_display();
    platform::window_options().scale = 1;
    std::string error;
    if (!window.open(platform::session_host(), &error)) return state.SkipWithError(error.c_str());
    const uint8_t* dac = platform::dac();
    for (auto _ : state) {
        window.present(d_buffer, dac, 0, true);
        benchmark::ClobberMemory();
    }
    bytes(state);
    window.close();
}

// The window's present path at w x h on SDL's dummy display (a software renderer): the picture
// scaled on the CPU into a texture of its size and copied (cpu), or stretched by SDL's renderer
// from whole blocks (renderer, the way before); beside it a memcpy of the texture's bytes. Under
// a filter the picture is made on the CPU whatever the renderer.
void BM_window_present_at(benchmark::State& state, int w, int h, bool cpu, platform::ScreenFilter filter = {}) {
    platform::set_window_cpu_scaling(cpu);
    platform::Display& window = platform::window_display();
    platform::window_options().scale = 1;
    platform::window_options().filter = filter;
    std::string error;
    if (!window.open(platform::session_host(), &error)) return state.SkipWithError(error.c_str());
    SDL_Window* sdl_window = nullptr;
    for (Uint32 id = 1; id < 64 && !sdl_window; id++) sdl_window = SDL_GetWindowFromID(id);
    SDL_SetWindowSize(sdl_window, w, h);
    SDL_PumpEvents();
    const uint8_t* dac = platform::dac();
    window.present(d_buffer, dac, 0, true);  // takes up the size
    for (auto _ : state) {
        window.present(d_buffer, dac, 0, true);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
    window.close();
    platform::set_window_cpu_scaling(true);
}

void BM_memcpy_window(benchmark::State& state, int w, int h) {
    std::vector<uint32_t> from(size_t(w) * h, 0xFF102030u), to(size_t(w) * h);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
}

// The peer of the present path: an 8-bit surface carrying the DAC as its palette, blitted to a
// 32-bit ARGB8888 surface.
void BM_SDL_BlitSurface(benchmark::State& state) {
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 8, SDL_PIXELFORMAT_INDEX8);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, SDL_PIXELFORMAT_ARGB8888);
    const std::array<uint32_t, 256> pal = argb_palette();
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = SDL_Color{static_cast<uint8_t>(pal[i] >> 16), static_cast<uint8_t>(pal[i] >> 8),
                               static_cast<uint8_t>(pal[i]), 255};
    SDL_SetPaletteColors(src->format->palette, colours, 0, 256);
    for (int y = 0; y < 200; ++y)
        std::memcpy(static_cast<uint8_t*>(src->pixels) + y * src->pitch, d_buffer + y * 320, 320);
    for (auto _ : state) {
        SDL_BlitSurface(src, nullptr, dst, nullptr);
        benchmark::ClobberMemory();
    }
    bytes(state);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    bench::setup_blocks();
    for (int i = 0; i < kFrame; ++i) d_buffer[i] = t_page[i];
    const auto skew = static_cast<long>((screen() - d_buffer) & 4095);
    benchmark::AddCustomContext("screen memory minus frame buffer, modulo 4096", std::to_string(skew));
    bench::add("frame/memset", BM_memset);
    bench::add("frame/memcpy", [](benchmark::State& st) { BM_memcpy(st, screen()); });
    // The 4 KiB aliasing trap: a destination a few bytes past the source modulo 4096.
    uint8_t* skewed = bench::guarded_page() + 8;
    bench::add("frame/memcpy_dst+8mod4K", [skewed](benchmark::State& st) { BM_memcpy(st, skewed); });
    bench::add("frame/table_loop", BM_table_loop);
    bench::add("frame/palette_loop", BM_palette_loop);
    bench::add("frame/clrbuffer", BM_clrbuffer);
    bench::add("frame/dbuffer", BM_dbuffer);
    bench::add("frame/dac_to_argb", [](benchmark::State& st) { BM_dac_to_argb(st, false); });
    bench::add("frame/dac_to_argb_plain", [](benchmark::State& st) { BM_dac_to_argb(st, true); });
    bench::add("frame/window_present", BM_window_present);
    bench::add("frame/SDL_BlitSurface", BM_SDL_BlitSurface);
    // 4:3 windows and the usual screens' shapes, up to 3840x2160.
    for (auto [w, h] : {std::pair{640, 480}, {1280, 960}, {1920, 1080}, {2560, 1920}, {3840, 2160}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        bench::add("window/present_cpu/" + size,
                   [w, h](benchmark::State& st) { BM_window_present_at(st, w, h, true); });
        bench::add("window/present_renderer/" + size,
                   [w, h](benchmark::State& st) { BM_window_present_at(st, w, h, false); });
        bench::add("window/memcpy/" + size, [w, h](benchmark::State& st) { BM_memcpy_window(st, w, h); });
    }
    // Each filter at 1920x1080 beside the plain present_cpu case above.
    const struct {
        const char* name;
        platform::ScreenFilter filter;
    } filters[] = {{"tone", {platform::FilterKind::none, 120, 5, 10}},
                   {"scanlines", {platform::FilterKind::scanlines, 100, 0, 0}},
                   {"crt", {platform::FilterKind::crt, 100, 0, 0}}};
    for (const auto& f : filters)
        bench::add(std::string("window/present_filter_") + f.name + "/1920x1080",
                   [filter = f.filter](benchmark::State& st) { BM_window_present_at(st, 1920, 1080, true, filter); });
    return bench::run_main(argc, argv);
}
