// title.h — the window's title: the program, what the scene shows, its speed, and the pause.
#pragma once

#include <string>

namespace platform {

// "torulux — SCENE — N passes/s", or "torulux — SCENE — paused"; without a speed yet
// (passes_per_second < 0) just "torulux — SCENE". An empty scene leaves its part out.
std::string window_title(const std::string& scene, int passes_per_second, bool paused);

}  // namespace platform
