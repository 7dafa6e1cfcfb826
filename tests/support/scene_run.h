// scene_run.h — runs a scene headless as the driver would and keeps every presented frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Frame {
    std::array<uint8_t, 64000> pixels;
    std::array<uint8_t, 768> dac;
};

// Allocates the shared blocks as the driver does (d_buffer, t_page with a zeroed margin
// before it, scratch_mem) unless the test has already set d_buffer/t_page, fills t_page
// from page (65536 bytes) when page is non-null, brings the system up headless
// (initgraphics, clrbuffer, initkbint) with the key script and frame limit, runs init then
// control, brings it down, and returns every frame presented by dbuffer (screen + DAC).
std::vector<Frame> RunScene(void (*init)(), void (*control)(), const std::string& keys, int frames,
                            const uint8_t* page = nullptr);
