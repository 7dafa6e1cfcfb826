// test_line.cpp — DrawLine: the exact pixel sets of the run-length walk and its screen border.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/poly/poly.h"
#include "support/poly_frame.h"
#include "support/poly_model.h"

using Pixels = std::set<std::pair<int32_t, int32_t>>;

static Pixels Lit(const GuardedFrame& f) {
    Pixels p;
    for (int32_t y = 0; y < 200; y++)
        for (int32_t x = 0; x < 320; x++)
            if (f.at(x, y)) p.insert({x, y});
    return p;
}

TEST(Line, WorkedPixelSets) {
    struct Case {
        int32_t x0, y0, x1, y1;
        Pixels expect;
    };
    const std::vector<Case> cases = {
        {2, 2, 8, 4, {{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 3}, {7, 4}}},
        {5, 5, 9, 5, {{5, 5}, {6, 5}, {7, 5}, {8, 5}}},
        {5, 5, 5, 9, {{5, 5}, {5, 6}, {5, 7}, {5, 8}}},
        {5, 5, 8, 8, {{6, 5}, {7, 6}, {8, 7}}},
        {5, 5, 5, 5, {{6, 5}}},
        // Reversed directions take the minor step the other way.
        {8, 4, 2, 2, {{8, 4}, {7, 4}, {6, 3}, {5, 3}, {4, 3}, {3, 2}}},
        {9, 9, 6, 6, {{8, 9}, {7, 8}, {6, 7}}},
        // The zero-length line plots nothing at column 319 (its pixel would be off the screen).
        {319, 50, 319, 50, {}},
        {319, 199, 319, 199, {}},
        {318, 199, 318, 199, {{319, 199}}},
    };
    for (const Case& c : cases) {
        GuardedFrame f;
        DrawLine(c.x0, c.y0, c.x1, c.y1, 0x1FF);  // only the low byte is the colour
        EXPECT_EQ(Lit(f), c.expect) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
        for (auto [x, y] : c.expect) EXPECT_EQ(f.at(x, y), 0xFF);
        EXPECT_TRUE(f.guards_intact());
    }
}

// The clipped walk agrees with the plain walk on every screen pixel, for lines that leave the
// screen on any side.
TEST(Line, OffScreenMatchesPlainWalk) {
    std::mt19937 rng(31);
    GuardedFrame f;
    for (int32_t trial = 0; trial < 3000; trial++) {
        int32_t range = trial % 10 == 0 ? 40000 : 700;
        std::uniform_int_distribution<int32_t> d(-range, range);
        int32_t x0 = 160 + d(rng), y0 = 100 + d(rng), x1 = 160 + d(rng), y1 = 100 + d(rng);
        if (trial % 7 == 0) x1 = x0;
        if (trial % 11 == 0) y1 = y0;
        f.clear(0);
        DrawLine(x0, y0, x1, y1, 9);
        std::vector<uint8_t> expect(64000, 0);
        ModelLine(expect, x0, y0, x1, y1, 9);
        ASSERT_EQ(std::vector<uint8_t>(f.pixels(), f.pixels() + 64000), expect)
            << x0 << "," << y0 << " - " << x1 << "," << y1;
    }
    EXPECT_TRUE(f.guards_intact());
}

TEST(Line, FarEndPointsWriteOnlyTheFrame) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> near(-400, 700);
    GuardedFrame f;
    for (int32_t trial = 0; trial < 1000000; trial++) {
        int32_t x0 = trial & 1 ? any(rng) : near(rng), y0 = trial & 2 ? any(rng) : near(rng);
        DrawLine(x0, y0, any(rng), any(rng), trial);
    }
    DrawLine(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1);
    DrawLine(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 1);
    EXPECT_TRUE(f.guards_intact());
}
