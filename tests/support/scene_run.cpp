// scene_run.cpp — runs a scene headless as the driver would and keeps every presented frame.
#include "support/scene_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/system/system.h"
#include "platform/platform.h"

std::vector<Frame> RunScene(void (*init)(), void (*control)(), const std::string& keys, int frames,
                            const uint8_t* page) {
    uint8_t* d_buffer_mem = nullptr;
    uint8_t* t_page_mem = nullptr;
    uint8_t* own_scratch = nullptr;
    if (!d_buffer) {
        d_buffer_mem = static_cast<uint8_t*>(std::calloc(1, platform::shared_block_size));
        d_buffer = platform::align_64k(d_buffer_mem);
    }
    if (!t_page) {
        t_page_mem = static_cast<uint8_t*>(std::calloc(1, platform::page_block_size));
        t_page = platform::align_64k(t_page_mem + platform::page_margin);
    }
    if (!scratch_mem) scratch_mem = own_scratch = static_cast<uint8_t*>(std::calloc(1, platform::shared_block_size));
    if (page) std::memcpy(t_page, page, 65536);
    for (auto& k : KMAP) k = 0;  // as at program start: no key held

    std::vector<Frame> shown;
    platform::Config config;
    config.headless = true;
    config.keys = keys;
    config.frames = frames;
    std::string error;
    if (!platform::start(config, &error)) {
        ADD_FAILURE() << error;
    } else {
        platform::set_frame_hook([&shown](const uint8_t* screen, const uint8_t* dac) {
            Frame& f = shown.emplace_back();
            std::memcpy(f.pixels.data(), screen, f.pixels.size());
            std::memcpy(f.dac.data(), dac, f.dac.size());
        });
        initgraphics();
        clrbuffer();
        initkbint();
        init();
        control();
        clrbuffer();
        removekbint();
        inittext();
        platform::set_frame_hook(nullptr);
        platform::stop();
    }
    if (d_buffer_mem) {
        std::free(d_buffer_mem);
        d_buffer = nullptr;
    }
    if (t_page_mem) {
        std::free(t_page_mem);
        t_page = nullptr;
    }
    if (own_scratch) {
        std::free(own_scratch);
        scratch_mem = nullptr;
    }
    return shown;
}
