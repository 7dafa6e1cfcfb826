// test_texturepc.cpp — the perspective-correct fill: weighted edges, per-pixel division, the page wrap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/poly/poly.h"
#include "engine/poly/poly_internal.h"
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
    for (int32_t y = 0; y < 200; y++) EXPECT_EQ(CoveredRuns(f, y).empty(), y < 11 || y > 19) << y;
}

// Random quads drawn by PolyFT4pc and by the plain edge walk must give the same frame: small and
// large, on and partly off the screen, corners about the fast walk's reach of 16383 (beyond it the
// plain walk draws), repeated corners and corners on one row or column, and depths in front of the
// far plane and near it, at it, beyond it, negative or anywhere in 32 bits.
TEST(PerspectiveFill, MatchesThePlainWalkOverRandomQuads) {
    std::mt19937 rng(58);
    TexturePage page;
    for (uint8_t& t : page.page) t = uint8_t(rng());
    GuardedFrame fast, plain;
    auto any = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); };
    const int32_t reach[] = {16382, 16383, 16384, 16385, 20000};
    const int32_t depths[] = {0, 1, 1991, 1992, 1993, 1999, 2000, 2001, -1, -2000, 4000};
    for (int32_t trial = 0; trial < 40000; trial++) {
        int32_t x[4], y[4], z[4];
        const int32_t shape = trial % 8, size = shape < 3 ? any(1, 40) : shape < 5 ? any(40, 600) : 3;
        const int32_t cx = any(-60, 380), cy = any(-60, 260);
        for (int32_t k = 0; k < 4; k++) {
            x[k] = cx + any(-size, size);
            y[k] = cy + any(-size, size);
        }
        if (shape == 5) {  // corners about the reach, on either side of the screen
            const int32_t k = any(0, 3), r = reach[any(0, 4)];
            (rng() & 1 ? x[k] : y[k]) = rng() & 1 ? r : -r;
        } else if (shape == 6) {  // a corner repeated, or every corner on one row or column
            const int32_t k = any(0, 3), how = any(0, 2);
            if (how == 0) x[k] = x[(k + 1) % 4], y[k] = y[(k + 1) % 4];
            for (int32_t i = 0; i < 4 && how > 0; i++) (how == 1 ? y[i] : x[i]) = (how == 1 ? y[0] : x[0]);
        } else if (shape == 7) {  // anywhere in 32 bits
            for (int32_t k = 0; k < 4; k++) x[k] = int32_t(rng()), y[k] = int32_t(rng());
        }
        for (int32_t k = 0; k < 4; k++) z[k] = any(0, 1992);
        if (trial % 3 == 0) {
            const int32_t k = any(0, 3);
            z[k] = rng() % 4 == 0 ? int32_t(rng()) : depths[any(0, 10)];
        }
        UVINFO uv;
        for (uint8_t* b = &uv.u0; b <= &uv.v3; b++) *b = uint8_t(rng());
        fast.select();
        PolyFT4pc(x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2], x[3], y[3], z[3], &uv);
        plain.select();
        PolyFT4pcPlain(x, y, z, uv);
        ASSERT_EQ(std::memcmp(fast.pixels(), plain.pixels(), 64000), 0)
            << "trial " << trial << ": (" << x[0] << ", " << y[0] << ", " << z[0] << ") (" << x[1] << ", " << y[1]
            << ", " << z[1] << ") (" << x[2] << ", " << y[2] << ", " << z[2] << ") (" << x[3] << ", " << y[3] << ", "
            << z[3] << ")";
        if (trial % 64 == 0) fast.clear(0), plain.clear(0);
    }
    EXPECT_TRUE(fast.guards_intact());
    EXPECT_TRUE(plain.guards_intact());
}
