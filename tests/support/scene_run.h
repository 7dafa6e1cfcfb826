// scene_run.h — runs a scene headless through the program's bring-up and keeps every
// presented frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "demo/bringup.h"

struct Frame {
    std::array<uint8_t, 64000> pixels;
    std::array<uint8_t, 768> dac;
};

// RunScene headless with the key script and frame limit, t_page filled from page (65536
// bytes), else from the test's own t_page when it has set one, else zero; returns every frame
// presented by dbuffer (screen + DAC). The test's d_buffer, t_page and scratch_mem stay.
// profile_readout runs it as --profile does.
std::vector<Frame> ShownFrames(const SCENE& scene, const std::string& keys, int frames, const uint8_t* page = nullptr,
                               bool profile_readout = false);
// The same for a scene of the table by name.
std::vector<Frame> ShownFrames(const char* scene, const std::string& keys, int frames, const uint8_t* page = nullptr);

// A key file of data/attract/: one script item a line, '#' comments, a "frames N" line.
struct KeyFile {
    int frames = 0;
    std::string keys;  // the items joined by commas, as --keys takes them
};
KeyFile ReadKeyFile(const std::string& path);
