// test_texturepc.cpp — the perspective-correct fill: weighted edges, per-pixel division, the page wrap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/poly/poly.h"
#include "support/poly_frame.h"
#include "support/poly_runs.h"

TEST(PerspectiveEdge, RecordsWeightedCoordinatesAndDepth) {
    for (GEDGE& g : edge_storage.full) g.x = -1;
    DrawTEdgepc(8, 4, 1000, 0, 0, 0, 10, 20, 30, 40);  // x-major, walked from (0, 0)
    // Start: 30 * 2000, 40 * 2000, depth 0; end: 10 * 1000, 20 * 1000, depth 1000.
    // Row r is reached after 2r steps of (end - start) * 256 / 8, all exact here.
    const int32_t us = (10000 - 60000) * 256 / 4, vs = (20000 - 80000) * 256 / 4, zs = 1000 * 256 / 4;
    for (int32_t r = 0; r <= 4; r++) {
        EXPECT_EQ(Gedge_buffer[2 * r].x, 2 * r);
        EXPECT_EQ(Gedge_buffer[2 * r].u, (60000 * 256 + r * us) / 256) << r;
        EXPECT_EQ(Gedge_buffer[2 * r].v, (80000 * 256 + r * vs) / 256) << r;
        EXPECT_EQ(Gedge_buffer[2 * r].z, (r * zs) / 256) << r;
    }
}

TEST(PerspectiveSpan, DivisionAndWeightCases) {
    TexturePage page;
    GuardedFrame f;
    DrawTRunpc(3, 10, 10, 0, 0, 0, 0, 0, 0);  // x0 = x1 draws nothing
    EXPECT_TRUE(CoveredRuns(f, 3).empty());
    // Depth 0 everywhere: weight 2000, so weighted 2000 * u comes back as u.
    DrawTRunpc(4, 10, 14, 0, 6000, 0, 8000, 6000, 0);
    std::vector<int32_t> expect;
    for (int32_t u = 0; u <= 4; u++) expect.push_back(page.at(u, 3));
    EXPECT_EQ(RowPixels(f, 4, 10, 14), expect);
    // Depth 2000: weight 0 leaves the coordinates undivided.
    DrawTRunpc(5, 20, 21, 3, 1, 2000, 3, 1, 2000);
    EXPECT_EQ(RowPixels(f, 5, 20, 21), (std::vector<int32_t>{page.at(3, 1), page.at(3, 1)}));
    // Depth 2001: weight -1 gives u -3, v -1, offset -259 taken within the page.
    DrawTRunpc(6, 20, 21, 3, 1, 2001, 3, 1, 2001);
    EXPECT_EQ(f.at(20, 6), page.page[65536 - 259]);
    EXPECT_TRUE(f.guards_intact());
}

// With every corner at depth 0 the fill maps the texture as the affine fill does, within
// two texels of truncation difference, over the same pixels.
TEST(PerspectiveFill, DepthZeroMatchesAffineFill) {
    const UVINFO uv{0, 0, 200, 10, 190, 220, 10, 200};
    for (int32_t axis = 0; axis < 2; axis++) {
        TexturePage page;
        for (int32_t i = 0; i < 65536; i++) page.page[size_t(i)] = uint8_t(axis == 0 ? i & 255 : i >> 8);
        GuardedFrame affine, perspective;
        affine.select();
        PolyFT4(20, 20, 120, 30, 110, 120, 30, 110, &uv);
        perspective.select();
        PolyFT4pc(20, 20, 0, 120, 30, 0, 110, 120, 0, 30, 110, 0, &uv);
        int32_t drawn = 0;
        for (int32_t y = 0; y < 200; y++)
            for (int32_t x = 0; x < 320; x++) {
                ASSERT_LE(std::abs(affine.at(x, y) - perspective.at(x, y)), 2) << x << "," << y << " axis " << axis;
                drawn += affine.at(x, y) > 2;
            }
        EXPECT_GT(drawn, 8000);
    }
}

// A quad whose top edge is deeper than its bottom edge shows texture rows compressed toward
// the far edge, where the affine fill spaces them evenly.
TEST(PerspectiveFill, RowsCompressTowardTheFarEdge) {
    TexturePage page;
    for (int32_t i = 0; i < 65536; i++) page.page[size_t(i)] = uint8_t(i >> 8);  // texel = row
    const UVINFO uv{0, 0, 255, 0, 255, 255, 0, 255};
    GuardedFrame affine, perspective;
    affine.select();
    PolyFT4(60, 20, 260, 20, 260, 180, 60, 180, &uv);
    perspective.select();
    PolyFT4pc(60, 20, 1000, 260, 20, 1000, 260, 180, 0, 60, 180, 0, &uv);
    int32_t upper_half_affine = 0, upper_half_perspective = 0;
    for (int32_t y = 20; y < 180; y++) {
        if (y > 20) {
            EXPECT_GE(perspective.at(160, y), perspective.at(160, y - 1)) << y;
        }
        upper_half_affine += affine.at(160, y) < 128;
        upper_half_perspective += perspective.at(160, y) < 128;
    }
    // Rows 0..127 of the texture take half the screen rows when affine, about a third here:
    // v = 510 t / (1 + t) passes 128 at t = 0.335.
    EXPECT_NEAR(upper_half_affine, 80, 2);
    EXPECT_NEAR(upper_half_perspective, 54, 2);
    EXPECT_NEAR(perspective.at(160, 100), 170, 2);
}

TEST(PerspectiveFill, RowsThatDrawNothing) {
    TexturePage page;
    GuardedFrame f;
    const UVINFO uv{1, 1, 9, 1, 9, 9, 1, 9};
    PolyFT4pc(15, 10, 0, 20, 15, 0, 15, 20, 0, 10, 15, 0, &uv);  // diamond: no pixel on row 10
    PolyFT4pc(0, 50, 0, 20, 50, 0, 20, 60, 0, 0, 60, 0, &uv);    // column 0 on every row
    PolyFT4pc(10, 70, 0, 40, 70, 0, 60, 70, 0, 20, 70, 0, &uv);  // corners on one row
    for (int32_t y = 0; y < 200; y++)
        EXPECT_EQ(CoveredRuns(f, y).empty(), y < 11 || y > 19) << y;
}
