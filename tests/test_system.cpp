// test_system.cpp — the display layer, the keyboard handler and whole-file loading and saving.
#include <gtest/gtest.h>

#include "engine/general/general.h"
#include "engine/system/system.h"
#include "platform/platform.h"
#include "support/scene_run.h"

namespace {

// A frame loop of the common shape: the pass count and the tick each vsync returned at.
std::vector<int64_t> pass_ticks;
void NoInit() {}
void CountingLoop() {
    while (!KMAP[KEY_ESC]) {
        vsync();
        pass_ticks.push_back(platform::tick());
        dbuffer();
        clrbuffer();
        d_buffer[0] = static_cast<uint8_t>(pass_ticks.size());
    }
}

}  // namespace

TEST(Driver, FramesLimitRunsExactlyThatManyPasses) {
    for (int n : {0, 1, 2, 5}) {
        pass_ticks.clear();
        auto frames = RunScene(NoInit, CountingLoop, "", n);
        EXPECT_EQ(static_cast<int>(pass_ticks.size()), n);
        EXPECT_EQ(static_cast<int>(frames.size()), n);
    }
}
