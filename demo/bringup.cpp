// bringup.cpp — the scene table and the one routine that runs a scene: shared blocks, system
// start and shutdown, the texture page, the scene's entry points, inside a session.
#include "demo/bringup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo/bsp.h"
#include "demo/bump.h"
#include "demo/frustrum.h"
#include "demo/model.h"
#include "demo/shadow.h"
#include "engine/general/general.h"
#include "engine/system/system.h"

uint8_t* d_buffer_mem;
uint8_t* t_page_mem;

const SCENE scene_table[4] = {
    {"shadow", InitShadow, ControlShadow, true, true},
    {"bump", Init2dBumpMap, Control2dBumpMap, true, false},
    {"bsp", InitBsp, ControlBsp, true, false},
    {"frustum", InitFrustrum, ControlFrustrum, false, false},
};

const SCENE* FindScene(std::string_view name) {
    for (const SCENE& s : scene_table)
        if (name == s.name) return &s;
    return nullptr;
}

void Init_System() {
    initgraphics();
    clrbuffer();
    initkbint();
    platform::frame_loop_begin();
}

void Deinit_System() {
    platform::frame_loop_end();
    clrbuffer();
    removekbint();
    inittext();
}

static uint8_t* AllocateBlock(size_t size) {
    auto* p = static_cast<uint8_t*>(std::calloc(1, size));
    if (!p) {
        std::fprintf(stderr, "torulux: out of memory (%zu bytes)\n", size);
        std::exit(1);
    }
    return p;
}

bool RunScene(const SCENE& scene, const platform::Config& config, std::string* error, const uint8_t* page,
              const char* page_file) {
    if (!platform::start(config, error)) return false;
    for (auto& k : KMAP) k = 0;  // as at program start: no key held

    d_buffer_mem = AllocateBlock(shared_block_size);
    d_buffer = align_64k(d_buffer_mem);
    scratch_mem = AllocateBlock(shared_block_size);
    t_page_mem = AllocateBlock(page_block_size);
    t_page = align_64k(t_page_mem + page_margin);
    InitHexFont();

    Init_System();
    if (page)
        std::memcpy(t_page, page, 65536);
    else
        readfile_exactly(page_file, t_page, 65536, "a height page");
    t_page_version++;                                 // a new page: tables built from the last one are stale
    if (scene.own_palette) Set_Palette(iff_palette);  // black until the scene loads its own
    scene.init();
    scene.control();
    Deinit_System();

    std::free(scratch_mem);
    std::free(t_page_mem);
    std::free(d_buffer_mem);
    scratch_mem = t_page = d_buffer = nullptr;
    t_page_mem = d_buffer_mem = nullptr;
    platform::stop();
    if (!platform::stop_failure().empty()) {  // an output could not be completed
        if (error) *error = platform::stop_failure();
        return false;
    }
    return true;
}

void RestartScenes() {
    tail = 10;  // the BSP scene's walls past its first ten are the splits its tree made
    num_splits = 0;
    num_polys = 0;
    ang = {0, 0, 0};
    light_source = {0, 0, 0};
    light_source_ang = {0, 0, 0};
}
