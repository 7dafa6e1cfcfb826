// main.cpp — the program driver: the shared blocks, system start and shutdown, one scene,
// and the options that run it headless, recorded, dumped or timed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "demo/bsp.h"
#include "demo/bump.h"
#include "demo/frustrum.h"
#include "demo/shadow.h"
#include "engine/general/general.h"
#include "engine/system/system.h"
#include "platform/platform.h"

#ifndef DEMO_VERSION
#define DEMO_VERSION "0"
#endif

uint8_t* d_buffer_mem;
uint8_t* t_page_mem;

namespace {

struct Scene {
    const char* name;
    void (*init)();
    void (*control)();
    bool own_palette;  // the frustum scene shows in whatever palette is loaded
};
const Scene scenes[] = {
    {"shadow", InitShadow, ControlShadow, true},
    {"bump", Init2dBumpMap, Control2dBumpMap, true},
    {"bsp", InitBsp, ControlBsp, true},
    {"frustum", InitFrustrum, ControlFrustrum, false},
};

void Init_System() {
    initgraphics();
    clrbuffer();
    initkbint();
}

void Deinit_System() {
    clrbuffer();
    removekbint();
    inittext();
}

uint8_t* allocate(size_t size) {
    auto* p = static_cast<uint8_t*>(std::calloc(1, size));  // zeroed: a short height.raw leaves 0
    if (!p) {
        std::fprintf(stderr, "demo: out of memory (%zu bytes)\n", size);
        std::exit(1);
    }
    return p;
}

void report_benchmark() {
    platform::PassTimes t = platform::pass_times();
    if (t.passes == 0 || t.total_ns <= 0) {
        std::fprintf(stderr, "benchmark: no passes ran\n");
        return;
    }
    std::fprintf(stderr,
                 "benchmark: %lld passes, %.1f frames per second; time per pass median %.3f ms, min %.3f ms, "
                 "max %.3f ms\n",
                 static_cast<long long>(t.passes), t.passes * 1e9 / t.total_ns, t.median_ns / 1e6, t.min_ns / 1e6,
                 t.max_ns / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Real-time 3D graphics demo: 320x200 in 256 colours.\n"
                 "With no options it runs the lit-model scene in a window; Escape ends it."};
    app.name("demo");
    platform::Config config;
    config.headless = false;
    std::string scene_name = "shadow";
    bool no_aspect = false;
    app.add_option("--scene", scene_name, "Scene to run")
        ->type_name("NAME")
        ->check(CLI::IsMember({"shadow", "bump", "bsp", "frustum"}));
    app.add_flag("--headless", config.headless, "No window: frames go to --dump or --record only");
    app.add_option("--frames", config.frames, "Run exactly N passes of the frame loop, then end as if Escape was pressed (headless "
                   "default: until the key script presses esc, else 700)")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--keys", config.keys,
                   "Key script: KEY@T (down at tick T, up at T+1) or KEY@T1-T2, comma separated; KEY is "
                   "esc up down left right ins del kpplus kpminus or 0xNN")
        ->type_name("SCRIPT")
        ->check([](const std::string& s) {
            std::string err;
            return platform::parse_key_script(s, &err) ? std::string() : err;
        });
    app.add_option("--dump", config.dump_dir, "Write every presented frame as DIR/frame-NNNNN.png")
        ->type_name("DIR");
    app.add_option("--record", config.record_path, "Record the presented frames as an animated GIF")
        ->type_name("FILE.gif");
    app.add_flag("--benchmark", config.benchmark, "Headless, as fast as possible; prints the time per pass");
    app.add_option("--scale", config.scale, "Window scale factor (default: fit the desktop)")
        ->type_name("N")
        ->check(CLI::Range(1, 16));
    app.add_flag("--fullscreen", config.fullscreen, "Start in fullscreen (Alt+Enter toggles)");
    app.add_flag("--no-aspect", no_aspect, "Show square pixels instead of the 4:3 picture");
    app.set_version_flag("--version", std::string("demo ") + DEMO_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << "demo " DEMO_VERSION "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "demo: " << e.what() << "\n\n" << app.help();
        return 2;
    }
    config.aspect = !no_aspect;
    if (config.benchmark) config.headless = true;
    const Scene* scene = scenes;
    for (const Scene& s : scenes)
        if (scene_name == s.name) scene = &s;

    std::string error;
    if (!platform::start(config, &error)) {
        std::fprintf(stderr, "demo: %s\n", error.c_str());
        return 1;
    }

    d_buffer_mem = allocate(platform::shared_block_size);
    d_buffer = platform::align_64k(d_buffer_mem);
    scratch_mem = allocate(platform::shared_block_size);
    // A zeroed margin either side of the page: some fills read a few rows around it.
    t_page_mem = allocate(platform::page_block_size);
    t_page = platform::align_64k(t_page_mem + platform::page_margin);
    InitHexFont();

    Init_System();
    readfile("height.raw", t_page, 65536);
    if (scene->own_palette) Set_Palette(iff_palette);  // black until the scene loads its own
    scene->init();
    scene->control();
    Deinit_System();

    std::free(scratch_mem);
    std::free(t_page_mem);
    std::free(d_buffer_mem);
    scratch_mem = t_page = d_buffer = nullptr;
    platform::stop();
    if (config.benchmark) report_benchmark();
    return 0;
}
