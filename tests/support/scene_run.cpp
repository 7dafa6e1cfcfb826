// scene_run.cpp — runs a scene headless through the program's bring-up and keeps every
// presented frame.
#include "support/scene_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/system/system.h"

std::vector<Frame> ShownFrames(const SCENE& scene, const std::string& keys, int frames, const uint8_t* page,
                               bool profile_readout) {
    static const std::vector<uint8_t> zero_page(65536);
    std::vector<Frame> shown;
    platform::Config config;
    config.keys = keys;
    config.frames = frames;
    config.profile = profile_readout;
    config.sinks.push_back(platform::frame_hook([&shown](const platform::PresentedFrame& f) {
        Frame& kept = shown.emplace_back();
        std::memcpy(kept.pixels.data(), f.screen, kept.pixels.size());
        std::memcpy(kept.dac.data(), f.dac, kept.dac.size());
    }));
    // A test that has set up its own blocks keeps them: the run has blocks of its own, its page a
    // copy of the test's, and the test's come back after it.
    uint8_t* const kept[] = {d_buffer, t_page, scratch_mem};
    if (!page) page = t_page ? t_page : zero_page.data();
    std::string error;
    if (!RunScene(scene, config, &error, page)) ADD_FAILURE() << error;
    d_buffer = kept[0], t_page = kept[1], scratch_mem = kept[2];
    t_page_version++;
    return shown;
}

std::vector<Frame> ShownFrames(const char* scene, const std::string& keys, int frames, const uint8_t* page) {
    const SCENE* s = FindScene(scene);
    if (!s) {
        ADD_FAILURE() << "no scene " << scene;
        return {};
    }
    return ShownFrames(*s, keys, frames, page);
}

KeyFile ReadKeyFile(const std::string& path) {
    KeyFile file;
    std::ifstream f(path);
    if (!f) ADD_FAILURE() << "cannot read " << path;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        if (!(words >> word)) continue;
        if (word == "frames")
            words >> file.frames;
        else
            file.keys += (file.keys.empty() ? "" : ",") + word;
    }
    return file;
}
