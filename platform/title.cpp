// title.cpp — the window's title text, and its note on a slow run.
#include "platform/title.h"

namespace platform {

// Joins the title from the parts that apply, and turns a second's pass count into a slow-run note
// that can serve as its last part.
std::string window_title(const std::string& scene, int passes_per_second, bool paused, const std::string& note) {
    std::string t = "torulux";
    if (!scene.empty()) t += " — " + scene;
    if (paused)
        t += " — paused";
    else if (passes_per_second >= 0)
        t += " — " + std::to_string(passes_per_second) + " passes/s";
    if (!paused && !note.empty()) t += " — " + note;
    return t;
}

std::string SlowNote::update(int passes_per_second, const std::function<std::string()>& reason) {
    // reason is called only for a known rate below 70: 69 asks, 70 and -1 do not.
    const std::string why = passes_per_second >= 0 && passes_per_second < full_rate && reason ? reason() : "";
    note = why.empty() ? "" : "slow: " + why;
    // note is already updated here, so a later slow spell still changes the title but prints no
    // second line.
    if (why.empty() || said) return "";
    said = true;
    return why + ": " + std::to_string(passes_per_second) + (passes_per_second == 1 ? " pass" : " passes") +
           " a second, below the " + std::to_string(full_rate) + " the demo runs at";
}

}  // namespace platform
