// test_gouraud.cpp — the Gouraud edge, span and fills: worked shades, row rules, off-screen quads.
#include <gtest/gtest.h>

#include <vector>

#include "engine/poly/poly.h"
#include "support/poly_frame.h"
#include "support/poly_runs.h"

TEST(GouraudSpan, WorkedShades) {
    struct Case {
        int32_t x0, x1;
        uint8_t c0, c1;
        int32_t from;
        std::vector<int32_t> shades;
    };
    const std::vector<Case> cases = {
        {10, 20, 0, 255, 10, {0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255}},
        {10, 13, 10, 0, 10, {10, 6, 3, 0}},  // step -853, truncated toward zero
        {13, 10, 0, 10, 10, {10, 6, 3, 0}},  // the same span given right to left
        {7, 7, 40, 90, 7, {40}},             // one pixel, the first shade
        // Off the screen on both sides: the visible pixels keep the values of the whole span.
        {-100, 400, 0, 250, 0, {50, 50, 51}},
        {-100, 400, 0, 250, 317, {208, 209, 209}},  // step 128: shade (x + 100) / 2
    };
    for (const Case& c : cases) {
        GuardedFrame f;
        DrawGFRun(3, c.x0, c.x1, c.c0, c.c1);
        int32_t last = c.from + int32_t(c.shades.size()) - 1;
        EXPECT_EQ(RowPixels(f, 3, c.from, last), c.shades) << c.x0 << ".." << c.x1;
        // Nothing else on the row, and nothing past the right border.
        int32_t lo = std::max(std::min(c.x0, c.x1), 0), hi = std::min(std::max(c.x0, c.x1), 319);
        for (int32_t x = 0; x < 320; x++) {
            if (x < lo || x > hi) {
                EXPECT_EQ(f.at(x, 3), 0) << x;
            }
        }
        EXPECT_TRUE(f.guards_intact());
    }
}

TEST(GouraudEdge, RecordsInterpolatedShades) {
    struct Case {
        int32_t x0, y0, x1, y1;
        uint8_t c0, c1;
        std::vector<int32_t> x, col;  // left entries of rows 0..
    };
    const std::vector<Case> cases = {
        {0, 0, 10, 3, 0, 100, {0, 4, 7, 10}, {0, 40, 70, 100}},         // x-major: steps 4, 7, 10
        {10, 3, 0, 0, 100, 0, {0, 4, 7, 10}, {0, 40, 70, 100}},         // walked the other way
        {0, 0, 2, 4, 200, 0, {0, 0, 1, 1, 2}, {200, 150, 100, 50, 0}},  // y-major
        {1, 0, 4, 3, 9, 0, {1, 2, 3, 4}, {9, 6, 3, 0}},                 // diagonal
        {0, 0, 3, 0, 70, 10, {0}, {70}},                                // horizontal: start only
    };
    for (const Case& c : cases) {
        for (GEDGE& g : edge_storage.full) g.x = -1;
        DrawGEdge(c.x0, c.y0, c.x1, c.y1, c.c0, c.c1);
        for (size_t r = 0; r < c.x.size(); r++) {
            EXPECT_EQ(Gedge_buffer[2 * r].x, c.x[r]) << r;
            EXPECT_EQ(Gedge_buffer[2 * r].col, c.col[r]) << r;
        }
        EXPECT_EQ(Gedge_buffer[2 * c.x.size()].x, -1);
    }
}

TEST(GouraudFill, SquareAndDiamond) {
    GuardedFrame square, diamond;
    square.select();
    PolyG4(10, 10, 20, 10, 20, 15, 10, 15, 9, 9, 9, 9);
    diamond.select();
    PolyG4(15, 10, 20, 15, 15, 20, 10, 15, 100, 100, 100, 100);
    for (int32_t y = 0; y < 200; y++) {
        // One column more than the flat fill, the bottom row still excluded.
        EXPECT_EQ(CoveredRuns(square, y), (y >= 10 && y <= 14 ? Runs{{10, 20}} : Runs{})) << y;
        Runs expect;  // one pixel on row 10, then 14..16 on row 11 up to 10..20 on row 15
        if (y >= 10 && y <= 19) {
            int32_t half = 5 - (y < 15 ? 15 - y : y - 15);
            expect = {{15 - half, 15 + half}};
        }
        EXPECT_EQ(CoveredRuns(diamond, y), expect) << y;
    }
    EXPECT_EQ(square.at(15, 12), 9);
    EXPECT_EQ(diamond.at(15, 10), 100);
}

TEST(GouraudFill, RowRules) {
    GuardedFrame f;
    // Rows 31..39 record column 10 on the left and column 0 on the right: one pixel each at
    // column 10. Row 30 records column 0 on the left and draws nothing.
    PolyG4(0, 30, 10, 30, 10, 40, 0, 40, 50, 50, 50, 50);
    PolyG3(10, 60, 40, 60, 25, 60, 5, 5, 5);  // corners on one row
    for (int32_t y = 0; y < 200; y++) EXPECT_EQ(CoveredRuns(f, y), (y >= 31 && y <= 39 ? Runs{{10, 10}} : Runs{})) << y;
    EXPECT_EQ(f.at(10, 35), 50);
}
