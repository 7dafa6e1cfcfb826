// test_bump.cpp — the bump-map scene: light-spot table, palette, frames, light limits, and
// the height page the build generates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "demo/bump.h"
#include "demo/scenes_internal.h"
#include "engine/poly/poly.h"
#include "engine/system/system.h"
#include "support/fast_reference.h"
#include "support/poly_frame.h"
#include "support/scene_run.h"

namespace {

// An unopened or missing file gives an empty vector, not an error, so the tests assert the
// 65536-byte size before they index the page.
std::vector<uint8_t> HeightPage() {
    std::ifstream f(BINARY_DIR "/height.raw", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The scene's frame for a light at (lx, ly), from the description alone: heights are page
// bytes at row * 320 + column, the bytes before the page read as 0.
std::vector<uint8_t> ExpectedFrame(const std::vector<uint8_t>& page, int32_t lx, int32_t ly) {
    // Negative offsets occur at pixel 0 through k - 1 and all along row 0 through k - 320. The
    // largest offset is 63999 + 320 = 64319, inside the 65536-byte page, so no upper check is
    // needed.
    auto h = [&](int32_t k) -> int32_t { return k < 0 ? 0 : page[size_t(k)]; };
    std::vector<uint8_t> frame(64000);
    for (int32_t r = 0; r < 200; ++r)
        for (int32_t c = 0; c < 320; ++c) {
            const int32_t k = r * 320 + c;
            // Height slope plus distance from the light, shifted so that level ground right under
            // the light gives 128. The clamp keeps both coordinates inside the 256 by 256 overlay.
            // The sums are 32-bit, so the light must stay far from the integer limits; callers
            // pass only positions within the scene's range.
            const int32_t xd = std::clamp(h(k + 1) - h(k - 1) + c - lx + 128, 0, 255);
            const int32_t yd = std::clamp(h(k + 320) - h(k - 320) + r - ly + 128, 0, 255);
            frame[size_t(k)] = BumpOverlay[yd * 256 + xd];
        }
    return frame;
}

TEST(Bump, OverlayPeakAndBorder) {
    BuildBumpOverlay();
    struct Entry {
        int x, y, want;
    };
    // The expected values follow twice (128 - d), where d is the whole part of the distance from
    // (128, 128), held between 0 and 254. For (131, 132) the offsets 3 and 4 give d = 5 and 2 *
    // 123 = 246; for (255, 128), d = 127 gives 2.
    const Entry entries[] = {{128, 128, 254}, {129, 129, 254}, {127, 127, 254}, {130, 128, 252}, {255, 128, 2},
                             {0, 128, 0},     {0, 0, 0},       {255, 255, 0},   {64, 128, 128},  {192, 128, 128},
                             {128, 255, 2},   {128, 0, 0},     {131, 132, 246}};
    for (const Entry& e : entries) EXPECT_EQ(BumpOverlay[e.y * 256 + e.x], e.want) << e.x << "," << e.y;
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(BumpOverlay[i] % 2, 0);
    for (int y = 0; y < 256; ++y) EXPECT_EQ(ypremultable[y], y * 256);
}

TEST(Bump, PaletteRampsThroughRedToWhite) {
    const std::vector<Frame> frames = ShownFrames("bump", "", 1);
    ASSERT_EQ(frames.size(), 1u);
    const uint8_t* dac = frames[0].dac.data();
    struct Entry {
        int i, r, g, b;
    };
    // Red is i / 4 throughout, while green and blue stay 0 up to 129 and then follow (i - 128) /
    // 2. Entry 200 is therefore 50, 36, 36.
    const Entry entries[] = {{0, 0, 0, 0},    {1, 0, 0, 0},      {4, 1, 0, 0},      {128, 32, 0, 0},  {129, 32, 0, 0},
                             {130, 32, 1, 1}, {200, 50, 36, 36}, {254, 63, 63, 63}, {255, 63, 63, 63}};
    for (const Entry& e : entries) {
        EXPECT_EQ(dac[e.i * 3], e.r) << e.i;
        EXPECT_EQ(dac[e.i * 3 + 1], e.g) << e.i;
        EXPECT_EQ(dac[e.i * 3 + 2], e.b) << e.i;
    }
}

TEST(Bump, ConstantHeightFrameIsTheCone) {
    GuardedFrame buf;
    fastref::AlignedPage page;
    // A level page has no slopes, so the overlay appears unbent around the light. The checks stay
    // off row 0, where the missing row above counts as height 0 and makes a false slope of 90.
    std::memset(page.data(), 90, 65536);
    BuildBumpOverlay();
    bx = 160;
    by = 100;
    DrawBumpMap();
    EXPECT_EQ(buf.frame()[100 * 320 + 160], 254);
    // Column 319 gives 319 - 160 + 128 = 287, clamped to 255, whose overlay value is 2.
    EXPECT_EQ(buf.frame()[100 * 320 + 319], 2);
    EXPECT_EQ(buf.frame()[100 * 320 + 32], 0);
    EXPECT_EQ(buf.frame()[150 * 320 + 160], 2 * (128 - 50));
    EXPECT_TRUE(buf.guards_intact());
}

// The table-folded frame against the per-pixel formula, for lights inside, at and beyond
// the scene's limits (far lights take the plain form), on random and generated pages.
TEST(Bump, FastFrameEqualsPlainFrame) {
    GuardedFrame buf;
    fastref::AlignedPage page;
    std::vector<uint8_t> want(64000);
    BuildBumpOverlay();
    std::mt19937 rng(17);
    const std::vector<uint8_t> height = HeightPage();
    ASSERT_EQ(height.size(), 65536u);
    const int32_t lights[][2] = {{160, 100}, {-40, -44},    {280, 164}, {-321, 897}, {-322, -442},
                                 {898, 0},   {5000, -5000}, {0, 0},     {319, 199},  {-2147483647, 2147483647}};
    // Round 0 uses the generated page. Odd rounds use the full byte range, giving steep slopes
    // that reach the clamps; even rounds use 100 to 108, giving gentle ones. The fixed seed makes
    // a failing round repeatable.
    for (int n = 0; n < 30; ++n) {
        if (n == 0)
            std::memcpy(page.data(), height.data(), 65536);
        else
            for (int i = 0; i < 65536; ++i) page.data()[i] = uint8_t(n % 2 ? rng() : rng() % 9 + 100);
        for (const auto& l : lights) {
            bx = l[0];
            by = l[1];
            DrawBumpMap();
            // Both routines draw into the same frame, so the first result must be copied out
            // before the second overwrites it.
            std::memcpy(want.data(), buf.frame(), 64000);
            DrawBumpMapPlain();
            ASSERT_EQ(0, std::memcmp(want.data(), buf.frame(), 64000)) << n << " light " << bx << "," << by;
        }
    }
    // The loop leaves random bytes in the page, so the generated heights are put back. Comparing
    // with the separate formula catches a mistake that both drawing routines share.
    std::memcpy(page.data(), height.data(), 65536);
    bx = 100;
    by = 60;
    DrawBumpMap();
    const std::vector<uint8_t> independent = ExpectedFrame(height, 100, 60);
    EXPECT_EQ(0, std::memcmp(independent.data(), buf.frame(), 64000));
    EXPECT_TRUE(buf.guards_intact());
}

TEST(Bump, LightStopsAtItsLimits) {
    struct Case {
        const char* keys;
        int frames;
        int32_t x, y;
    };
    // A run of n frames applies n passes of keys, 8 units each: 160 - 24 * 8 = -32. Limits are
    // tested before the step, so going up from 100 passes through -36, still above -40, and rests
    // at -44; going down likewise rests at 164.
    const Case cases[] = {
        {"left@0-200", 24, -32, 100},   {"left@0-200", 25, -40, 100},  {"left@0-200", 60, -40, 100},
        {"up@0-200", 17, 160, -36},     {"up@0-200", 18, 160, -44},    {"up@0-200", 60, 160, -44},
        {"down@0-200", 60, 160, 164},   {"right@0-200", 60, 280, 100}, {"right@0-200,down@0-200", 8, 224, 164},
        {"left@2,up@5-6", 10, 152, 84},
    };
    for (const Case& c : cases) {
        ShownFrames("bump", c.keys, c.frames);
        EXPECT_EQ(bx, c.x) << c.keys << " " << c.frames;
        EXPECT_EQ(by, c.y) << c.keys << " " << c.frames;
    }
}

TEST(Bump, EscapeHeldAtStartDrawsNothing) {
    // Pressing Escape inside the start-up step means it is already down when the control routine
    // first runs, so no frame is shown and the light keeps its starting position.
    const SCENE escape_held = {"bump",
                               [] {
                                   Init2dBumpMap();
                                   KMAP[KEY_ESC] = 1;
                               },
                               Control2dBumpMap, true, false};
    const std::vector<Frame> frames = ShownFrames(escape_held, "", 5);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(bx, 160);
    EXPECT_EQ(by, 100);
}

// Whole headless runs: frame k shows the light as pass k - 1 left it, computed apart from
// the scene from the key script's held ticks.
TEST(Bump, HeadlessFramesFollowTheKeys) {
    const std::vector<uint8_t> page = HeightPage();
    ASSERT_EQ(page.size(), 65536u);
    BuildBumpOverlay();
    struct Hold {
        uint8_t key;
        int first, last;
    };
    const char* keys = "left@2-9,up@4-30,right@20-26,down@40-70,0x4B@50,esc@200";
    // This table must mirror the key script by hand. Code 0x4B is the left key again, and Escape
    // at tick 200 lies beyond the 80 passes, so it needs no entry.
    const Hold holds[] = {
        {KEY_LEFT, 2, 9}, {KEY_UP, 4, 30}, {KEY_RIGHT, 20, 26}, {KEY_DOWN, 40, 70}, {KEY_LEFT, 50, 50}};
    const int passes = 80;
    const std::vector<Frame> frames = ShownFrames("bump", keys, passes, page.data());
    ASSERT_EQ(frames.size(), size_t(passes));
    EXPECT_TRUE(std::all_of(frames[0].pixels.begin(), frames[0].pixels.end(), [](uint8_t p) { return p == 0; }));
    int32_t lx = 160, ly = 100;
    for (int k = 0; k + 1 < passes; ++k) {
        auto held = [&](uint8_t key) {
            return std::any_of(std::begin(holds), std::end(holds),
                               [&](const Hold& h) { return h.key == key && k >= h.first && k <= h.last; });
        };
        // The light must be advanced on every pass, ahead of the sampling skip below, or later
        // expected positions would drift.
        if (held(KEY_LEFT) && lx > -40) lx -= 8;
        if (held(KEY_RIGHT) && lx < 280) lx += 8;
        if (held(KEY_UP) && ly > -40) ly -= 8;
        if (held(KEY_DOWN) && ly < 160) ly += 8;
        // The last comparable pass, 78, is not a multiple of 7 and is therefore added explicitly.
        if (k % 7 != 0 && k != passes - 2) continue;  // a sample of the frames keeps the test quick
        const std::vector<uint8_t> want = ExpectedFrame(page, lx, ly);
        ASSERT_EQ(0, std::memcmp(want.data(), frames[size_t(k + 1)].pixels.data(), 64000))
            << "frame " << k + 1 << " light " << lx << "," << ly;
        EXPECT_EQ(frames[size_t(k + 1)].dac[200 * 3 + 1], 36);
    }
}

// The generated page: full size, mostly warm colours of the lit ramp, and gentle slopes
// in both row strides.
TEST(Bump, HeightPageIsSmoothAndWarm) {
    const std::vector<uint8_t> page = HeightPage();
    ASSERT_EQ(page.size(), 65536u);
    int dark = 0, steep = 0;
    for (int k = 0; k < 65536; ++k) {
        dark += page[size_t(k)] < 64;
        // Strides 256 and 320 compare vertical neighbours in the two row layouts. Fewer than 200
        // steep pairs may occur among roughly 196,000.
        for (int stride : {1, 256, 320})
            if (k + stride < 65536) steep += std::abs(page[size_t(k + stride)] - page[size_t(k)]) > 24;
    }
    EXPECT_EQ(dark, 0);
    EXPECT_LT(steep, 200);
    // Rows of 320 and rows of 256 see the same cells: the picture repeats every 64 bytes.
    for (int k = 0; k + 64 < 65536; ++k)
        if (k % 320 < 256) {
            // Columns 256 and up are left out because 64 bytes further on lies in the next row of
            // 320.
            ASSERT_EQ(page[size_t(k)], page[size_t(k + 64)]) << k;
        }
}

TEST(Bump, HighlightAddsTheMagnifiedSpot) {
    GuardedFrame buf;
    BuildBumpOverlay();
    // A nonzero background shows that the highlight adds to the frame instead of replacing it.
    std::memset(buf.frame(), 3, 64000);
    bx = 1;
    by = 0;
    DrawBumpHighlight();
    // Local (x, y) lands on column bx + x - 1 of row by + y.
    EXPECT_EQ(buf.frame()[0], 3);
    // With bx = 1 and by = 0, local and frame coordinates coincide, and each overlay cell covers
    // two pixels each way: row 150, column 256 reads overlay row 75, column 128.
    EXPECT_EQ(buf.frame()[1 * 320 + 1], uint8_t(3 + BumpOverlay[0 * 256 + 0]));
    EXPECT_EQ(buf.frame()[199 * 320 + 319], uint8_t(3 + BumpOverlay[99 * 256 + 159]));
    EXPECT_EQ(buf.frame()[150 * 320 + 256], uint8_t(3 + BumpOverlay[75 * 256 + 128]));
    // Far away the writes that would leave the frame are dropped.
    for (int32_t l : {-100000, -300, 200, 5000, 2147483647}) {
        bx = l;
        by = -l / 3;
        DrawBumpHighlight();
    }
    EXPECT_TRUE(buf.guards_intact());
}

}  // namespace
