// title.cpp — the window's title text.
#include "platform/title.h"

namespace platform {

// Builds the title left to right; a pause replaces the speed, and a speed of 0 is still shown.
std::string window_title(const std::string& scene, int passes_per_second, bool paused) {
    std::string t = "torulux";
    if (!scene.empty()) t += " — " + scene;
    if (paused)
        t += " — paused";
    else if (passes_per_second >= 0)
        t += " — " + std::to_string(passes_per_second) + " passes/s";
    return t;
}

}  // namespace platform
