// test_texture.cpp — the affine textured edge, span and fill, from the page or the highlight table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/poly/poly.h"
#include "engine/poly/poly_internal.h"
#include "support/poly_frame.h"
#include "support/poly_runs.h"

TEST(TextureSpan, BothEndsDrawn) {
    TexturePage page;
    GuardedFrame f;
    DrawTRun(7, 10, 14, 0, 0, 4, 0);
    std::vector<int32_t> expect;
    for (int32_t u = 0; u <= 4; u++) expect.push_back(page.at(u, 0));
    EXPECT_EQ(RowPixels(f, 7, 10, 14), expect);
    EXPECT_EQ(CoveredRuns(f, 7), (Runs{{10, 14}}));
    DrawTRun(8, 30, 30, 0, 0, 4, 0);  // x0 = x1 draws nothing
    EXPECT_TRUE(CoveredRuns(f, 8).empty());
}

// Columns 10 and 250 at the ends rise from 10 to 250 across the span: no wrap through 0.
TEST(TextureSpan, CoordinatesRunStraightAcrossThePage) {
    TexturePage page;
    GuardedFrame f;
    DrawTRun(20, 100, 116, 10, 3, 250, 3);  // step 240 * 256 / 16: 15 columns a pixel
    DrawTRun(21, 116, 100, 250, 3, 10, 3);  // the same span given right to left
    // Off the screen on both sides: the visible pixels keep the values of the whole span.
    DrawTRun(22, -100, 380, 10, 3, 250, 3);  // step 128: column 10 + (x + 100) / 2
    std::vector<int32_t> expect, far;
    for (int32_t k = 0; k <= 16; k++) expect.push_back(page.at(10 + 15 * k, 3));
    for (int32_t x = 0; x < 320; x++) far.push_back(page.at(10 + (x + 100) / 2, 3));
    EXPECT_EQ(RowPixels(f, 20, 100, 116), expect);
    EXPECT_EQ(RowPixels(f, 21, 100, 116), expect);
    EXPECT_EQ(RowPixels(f, 22, 0, 319), far);
}

TEST(TextureEdge, CoordinatesRiseWithoutWrap) {
    for (GEDGE& g : edge_storage.full) g.x = -1;
    DrawTEdge(5, 0, 6, 16, 10, 200, 250, 40);  // y-major, 16 rows
    for (int32_t r = 0; r <= 16; r++) {
        EXPECT_EQ(Gedge_buffer[2 * r].u, 10 + 15 * r) << r;
        EXPECT_EQ(Gedge_buffer[2 * r].v, 200 - 10 * r) << r;
    }
    // The start of an x-major edge records its coordinates themselves.
    for (GEDGE& g : edge_storage.full) g.x = -1;
    DrawTEdge(20, 3, 0, 1, 7, 9, 250, 1);
    EXPECT_EQ(Gedge_buffer[2].x, 0);
    EXPECT_EQ(Gedge_buffer[2].u, 250);
    EXPECT_EQ(Gedge_buffer[2].v, 1);
    EXPECT_EQ(Gedge_buffer[6].x, 20);
    // The end row gets the accumulator: v steps by 2048 / 20 = 102, so 256 + 20 * 102 gives 8.
    EXPECT_EQ(Gedge_buffer[6].u, 7);
    EXPECT_EQ(Gedge_buffer[6].v, 8);
}

// The square with coordinates (0, 0), (10, 0), (10, 5), (0, 5) puts texel (x - 10, y - 10) at
// every pixel of columns 10..20, rows 10..14; with phong_shade set the same coordinates are
// read from the highlight table.
TEST(TextureFill, SquareFromPageOrHighlightTable) {
    TexturePage page;
    for (int32_t i = 0; i < 65536; i++) BumpOverlay[i] = uint8_t(255 - page.page[size_t(i)]);
    const UVINFO uv{0, 0, 10, 0, 10, 5, 0, 5};
    for (uint8_t phong : {uint8_t(0), uint8_t(1)}) {
        GuardedFrame f(0);
        phong_shade = phong;
        PolyFT4(10, 10, 20, 10, 20, 15, 10, 15, &uv);
        for (int32_t y = 0; y < 200; y++)
            for (int32_t x = 0; x < 320; x++) {
                bool inside = x >= 10 && x <= 20 && y >= 10 && y <= 14;
                uint8_t texel = inside ? (phong ? BumpOverlay : page.page.data())[(y - 10) * 256 + x - 10] : 0;
                ASSERT_EQ(f.at(x, y), texel) << x << "," << y << " phong " << int(phong);
            }
    }
    phong_shade = 0;
}

TEST(TextureFill, RowsThatDrawNothing) {
    TexturePage page;
    GuardedFrame f;
    const UVINFO uv{1, 1, 9, 1, 9, 9, 1, 9};
    PolyFT4(15, 10, 20, 15, 15, 20, 10, 15, &uv);  // diamond: no pixel on row 10
    PolyFT4(0, 50, 20, 50, 20, 60, 0, 60, &uv);    // column 0 on every row
    PolyFT4(10, 70, 40, 70, 60, 70, 20, 70, &uv);  // corners on one row
    for (int32_t y = 0; y < 200; y++) EXPECT_EQ(CoveredRuns(f, y).empty(), y < 11 || y > 19) << y;
}

// The span's texels in closed form against stepping, for every start column accumulator with
// random rows and steps of any size, over counts up to a full row and beyond.
TEST(TextureSpan, ClosedFormMatchesStepping) {
    std::mt19937 rng(52);
    std::vector<uint8_t> src(65536), fast(400), plain(400);
    for (uint8_t& b : src) b = uint8_t(rng());
    for (uint32_t ua = 0; ua < 65536; ua++) {
        const uint16_t va = uint16_t(rng());
        const int32_t us = ua & 1 ? int32_t(rng()) : int32_t(rng() % 131071) - 65535;
        const int32_t vs = ua & 2 ? int32_t(rng()) : int32_t(rng() % 131071) - 65535;
        const int32_t count = int32_t(rng() % 401);
        TPixels(fast.data(), count, src.data(), uint16_t(ua), va, us, vs);
        TPixelsPlain(plain.data(), count, src.data(), uint16_t(ua), va, us, vs);
        ASSERT_EQ(fast, plain) << ua << "," << va << " step " << us << "," << vs << " count " << count;
    }
}

// The masked blocks against stepping: every count up to a full row, random accumulators and steps,
// into a row with 8 bytes of room after the span that must come out unchanged.
TEST(TextureSpan, MaskedBlocksMatchStepping) {
    std::mt19937 rng(54);
    std::vector<uint8_t> src(65536), fast(320 + 8), plain(320 + 8);
    for (uint8_t& b : src) b = uint8_t(rng());
    for (int32_t trial = 0; trial < 20000; trial++) {
        const uint16_t ua = uint16_t(rng()), va = uint16_t(rng());
        const int32_t us = trial & 1 ? int32_t(rng()) : int32_t(rng() % 131071) - 65535;
        const int32_t vs = trial & 2 ? int32_t(rng()) : int32_t(rng() % 131071) - 65535;
        const int32_t count = trial < 321 ? trial : int32_t(rng() % 321);
        for (size_t i = 0; i < fast.size(); i++) fast[i] = plain[i] = uint8_t(rng());
        TPixelsMasked(fast.data(), count, src.data(), ua, va, us, vs);
        TPixelsPlain(plain.data(), count, src.data(), ua, va, us, vs);
        ASSERT_EQ(fast, plain) << ua << "," << va << " step " << us << "," << vs << " count " << count;
    }
}

// Whole spans, fast against plain, from the page and from the highlight table: ends anywhere
// on or off the screen and either way round, lengths that narrow to 16 bits (-1 and 0 among
// them), and rows off the screen.
TEST(TextureSpan, FastMatchesPlainOverRandomSpans) {
    std::mt19937 rng(53);
    TexturePage page;
    for (uint8_t& b : page.page) b = uint8_t(rng());
    for (uint8_t& b : BumpOverlay) b = uint8_t(rng());
    GuardedFrame fast, plain;
    const int32_t wide[] = {-65537, -65536, -65535, 65535, 65536, 65537, -1, 0, 1, 319, 320};
    for (int32_t i = 0; i < 40000; i++) {
        phong_shade = uint8_t(i & 1);
        int32_t y = int32_t(rng() % 220) - 10;
        int32_t x0 = int32_t(rng() % 800) - 240, x1 = int32_t(rng() % 800) - 240;
        if (i % 5 == 0) x1 = x0 + wide[rng() % std::size(wide)];
        if (i % 7 == 0) x1 = x0 + int32_t(rng() % 40) - 20;
        if (i % 97 == 0) x0 = int32_t(rng()), x1 = int32_t(rng());
        const uint8_t u0 = uint8_t(rng()), v0 = uint8_t(rng()), u1 = uint8_t(rng()), v1 = uint8_t(rng());
        fast.select();
        DrawTRun(y, x0, x1, u0, v0, u1, v1);
        plain.select();
        DrawTRunPlain(y, x0, x1, u0, v0, u1, v1);
        ASSERT_TRUE(std::equal(fast.pixels(), fast.pixels() + 64000, plain.pixels()))
            << "span " << i << ": y " << y << " x " << x0 << ".." << x1;
    }
    EXPECT_TRUE(fast.guards_intact());
    phong_shade = 0;
}

// Whole edges, fast against plain: corners near the screen and anywhere in 32 bits, so the
// step count runs from 1 to beyond what 31 bits hold.
TEST(TextureEdge, FastMatchesPlainOverRandomEdges) {
    std::mt19937 rng(54);
    GEDGE fast[400], plain[400];
    for (int32_t i = 0; i < 40000; i++) {
        int32_t c[4];
        for (int32_t& v : c) v = i % 4 == 0 ? int32_t(rng()) : int32_t(rng() % 700) - 250;
        if (i % 11 == 0) c[2] = c[0] + int32_t(rng() % 5) - 2;
        int32_t t[4];
        for (int32_t& v : t) v = i % 3 == 0 ? int32_t(rng()) : int32_t(rng() % 256);
        for (GEDGE& g : edge_storage.full) g = GEDGE{-1, 0, 0, 0, 0};
        DrawTEdge(c[0], c[1], c[2], c[3], t[0], t[1], t[2], t[3]);
        std::memcpy(fast, edge_storage.full, sizeof fast);
        for (GEDGE& g : edge_storage.full) g = GEDGE{-1, 0, 0, 0, 0};
        DrawTEdgePlain(c[0], c[1], c[2], c[3], t[0], t[1], t[2], t[3]);
        std::memcpy(plain, edge_storage.full, sizeof plain);
        ASSERT_EQ(std::memcmp(fast, plain, sizeof fast), 0)
            << "edge " << i << ": " << c[0] << "," << c[1] << " to " << c[2] << "," << c[3];
    }
}
