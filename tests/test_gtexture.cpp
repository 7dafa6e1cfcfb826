// test_gtexture.cpp — the bump-lit fill: height differences plus shade, clamped; edges and quads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/poly/poly.h"
#include "engine/poly/poly_internal.h"
#include "support/poly_frame.h"
#include "support/poly_runs.h"

// Over a flat height field the span writes the interpolated shade alone, 255 written as 254.
TEST(BumpSpan, FlatFieldWritesTheShade) {
    TexturePage page;
    std::fill(page.page.begin(), page.page.end(), 77);
    GuardedFrame f;
    DrawGTRun(5, 10, 20, 3, 9, 200, 60, 0, 255);
    DrawGTRun(6, 20, 10, 200, 60, 3, 9, 255, 0);  // given right to left
    DrawGTRun(7, 30, 30, 3, 9, 200, 60, 0, 255);  // x0 = x1 draws nothing
    const std::vector<int32_t> expect = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 254};
    EXPECT_EQ(RowPixels(f, 5, 10, 20), expect);
    EXPECT_EQ(RowPixels(f, 6, 10, 20), expect);
    EXPECT_EQ(CoveredRuns(f, 5), (Runs{{11, 20}}));  // column 10 has shade 0
    EXPECT_TRUE(CoveredRuns(f, 7).empty());
}

TEST(BumpSpan, ClampedSumOfDifferencesAndShade) {
    struct Case {
        uint8_t u, v;
        int32_t left, right, up, down;  // t[i - 1], t[i + 1], t[i - 256], t[i + 256]
        uint8_t shade;
        int32_t pixel;
    };
    const std::vector<Case> cases = {
        {100, 50, 0, 10, 30, 0, 15, 0},      // 10 - 30 + 15 = -5, clamped to 0
        {100, 50, 0, 10, 30, 0, 100, 80},    // 10 - 30 + 100
        {100, 50, 0, 10, 0, 100, 200, 254},  // 310, clamped to 254
        {0, 0, 1, 5, 2, 7, 20, 29},          // first texel: the reads wrap within the page
        {255, 255, 9, 3, 1, 8, 50, 51},      // last texel
    };
    for (const Case& c : cases) {
        TexturePage page;
        std::fill(page.page.begin(), page.page.end(), 0);
        const uint16_t i = uint16_t(c.v * 256 + c.u);
        page.page[uint16_t(i - 1)] = uint8_t(c.left);
        page.page[uint16_t(i + 1)] = uint8_t(c.right);
        page.page[uint16_t(i - 256)] = uint8_t(c.up);
        page.page[uint16_t(i + 256)] = uint8_t(c.down);
        GuardedFrame f;
        DrawGTRun(9, 40, 41, c.u, c.v, c.u, c.v, c.shade, c.shade);
        EXPECT_EQ(RowPixels(f, 9, 40, 41), (std::vector<int32_t>{c.pixel, c.pixel})) << int(c.u) << "," << int(c.v);
    }
}

// A 16-row y-major edge with u running from 10 to 250 records u rising by 15 a row.
TEST(BumpEdge, CoordinatesRiseWithoutWrap) {
    for (GEDGE& g : edge_storage.full) g.x = -1;
    DrawGTEdge(30, 16, 29, 0, 250, 0, 10, 160, 0, 240);
    for (int32_t r = 0; r <= 16; r++) {
        EXPECT_EQ(Gedge_buffer[2 * r].x, r == 16 ? 30 : 29) << r;
        EXPECT_EQ(Gedge_buffer[2 * r].u, 10 + 15 * r) << r;
        EXPECT_EQ(Gedge_buffer[2 * r].v, 160 - 10 * r) << r;
        EXPECT_EQ(Gedge_buffer[2 * r].col, 240 - 15 * r) << r;
    }
}

TEST(BumpFill, SquareCoversBothEnds) {
    TexturePage page;
    std::fill(page.page.begin(), page.page.end(), 40);
    GuardedFrame f;
    const UVINFO uv{0, 0, 10, 0, 10, 5, 0, 5};
    PolyGT4(10, 10, 20, 10, 20, 15, 10, 15, 60, 60, 60, 60, &uv);
    for (int32_t y = 0; y < 200; y++) EXPECT_EQ(CoveredRuns(f, y), (y >= 10 && y <= 14 ? Runs{{10, 20}} : Runs{})) << y;
    EXPECT_EQ(f.at(15, 12), 60);
}

// Once the table is released the span reads the page itself again: a page changed after the
// release is drawn as the plain span draws it.
TEST(BumpSpan, ReleasedSlopesReadThePage) {
    std::mt19937 rng(92);
    TexturePage page;
    for (uint8_t& t : page.page) t = uint8_t(rng());
    PrepareSlopes();
    ReleaseSlopes();
    for (uint8_t& t : page.page) t = uint8_t(rng());
    GuardedFrame fast, plain;
    for (int32_t i = 0; i < 2000; i++) {
        const int32_t y = int32_t(rng() % 200), x0 = int32_t(rng() % 320), x1 = int32_t(rng() % 320);
        const uint8_t u0 = uint8_t(rng()), v0 = uint8_t(rng()), u1 = uint8_t(rng()), v1 = uint8_t(rng());
        const uint8_t c0 = uint8_t(rng()), c1 = uint8_t(rng());
        fast.select();
        DrawGTRun(y, x0, x1, u0, v0, u1, v1, c0, c1);
        plain.select();
        DrawGTRunPlain(y, x0, x1, u0, v0, u1, v1, c0, c1);
    }
    EXPECT_TRUE(std::equal(fast.pixels(), fast.pixels() + 64000, plain.pixels()));
}
