// title.h — the window's title: the program, what the scene shows, its speed, and the pause;
// and the word the window gives when a run is slow.
#pragma once

#include <functional>
#include <string>

namespace platform {

// "torulux — SCENE — N passes/s", or "torulux — SCENE — paused"; without a speed yet
// (passes_per_second < 0) just "torulux — SCENE". An empty scene leaves its part out. A note
// follows the speed ("... — N passes/s — NOTE"), never the pause.
std::string window_title(const std::string& scene, int passes_per_second, bool paused, const std::string& note = "");

// The passes a second the demo runs at, a retrace's worth each.
constexpr int full_rate = 70;

// The window's word on a slow run. Each whole second's count of passes goes to update; below
// full_rate the scene is asked why (reason: empty when the scene has nothing to say, as when
// it is not what makes the run slow). The first reason of a run is said once, in one line for
// standard error, and the title carries a note while the run stays slow; nothing here touches
// a frame.
struct SlowNote {
    std::string note;   // for the title: "slow: REASON" while the run is slow, else empty
    bool said = false;  // the line has been given
    // The line to print now ("REASON: N passes a second, below the 70 the demo runs at"),
    // once in a run; else empty.
    std::string update(int passes_per_second, const std::function<std::string()>& reason);
};

}  // namespace platform
