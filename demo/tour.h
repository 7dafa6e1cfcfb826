// tour.h — the tour: every scene in turn, each played by its attract key script, with a short
// fade through the palette between scenes; round and round in the window, once round headless.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "demo/bringup.h"
#include "platform/session.h"

// One scene's part of the tour: its key script and the passes it runs.
struct TourPart {
    std::string scene;
    std::string keys;  // as --keys takes it
    int64_t frames = 0;
};

// An attract key file: one script item a line, '#' comments, a "frames N" line. False with
// *error set (one line naming the file) when it cannot be read or holds no frame count.
bool ReadAttractFile(const std::string& path, TourPart* part, std::string* error);

// The parts of the tour in the scenes' order, from the attract files in dir.
bool ReadTour(const std::string& dir, std::vector<TourPart>* parts, std::string* error);

// Retraces of the fade out of one scene's last frame, and as many into the next one's first.
constexpr int tour_fade_ticks = 21;

// The DAC of a fade step: every entry scaled by step/steps (0 black, steps the DAC itself).
void FadeDac(const uint8_t* dac, int step, int steps, uint8_t* out);

struct TourOptions {
    bool kiosk = false;             // only Escape ends it; else in fullscreen any key or mouse move does
    const uint8_t* page = nullptr;  // the height page's bytes, else page_file is read
    std::string page_file;
    std::function<std::string(const SCENE&)> title;  // the window title's words for a scene
};

// Runs the tour under config: the window when config.display is set (looping until ended),
// else headless once round. config's dump and recording hold the whole tour, the fades in the
// recording only. False with *error set when a run failed.
bool RunTour(const std::vector<TourPart>& parts, platform::Config config, const TourOptions& options,
             std::string* error);
