// test_frustum.cpp — the frustum scene: its planes, the inside region in both pictures, the
// near edge and the frame loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "demo/frustrum.h"
#include "demo/scenes_internal.h"
#include "engine/poly/poly.h"
#include "engine/system/system.h"
#include "support/poly_frame.h"
#include "support/scene_run.h"

namespace {

// A blank 320 by 200 picture that becomes the drawing target as soon as it is built. The
// destructor does not put d_buffer back, so a test must build its own Screen before it draws, and
// after any helper that built one.
struct Screen {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64000, 0);
    Screen() { d_buffer = pixels.data(); }
};

void ExpectVector(const VECTOR& v, int32_t x, int32_t y, int32_t z, const char* what) {
    EXPECT_EQ(v.vx, x) << what;
    EXPECT_EQ(v.vy, y) << what;
    EXPECT_EQ(v.vz, z) << what;
}

// The heading-0 picture from the planes' worked values: left normal (-4016, 0, 799) through
// (-20, 0, 0), right (4016, 0, 799) through (20, 0, 0), near and far normal (0, 0, -4096)
// through the origin and (0, 0, -40). Both pictures alike, the second 160 columns on.
std::vector<uint8_t> HeadingZeroPicture(int* inside) {
    Screen s;
    *inside = 0;
    for (int z = -50; z < 50; ++z) {
        for (int x = -80; x < 80; ++x) {
            // All four tests are strict. The near and far tests leave z = -39 to -1. At z = -1 the
            // left test gives -799 - 4016 * (x + 20) < 0, so x starts at -20; at z = -39 it gives
            // -31161 - 4016 * (x + 20) < 0, so x starts at -27.
            const bool in = z * 799 + (x + 20) * -4016 < 0 && z * 799 + (x - 20) * 4016 < 0 && z * -4096 > 0 &&
                            (z + 40) * -4096 < 0;
            if (!in || x == -80 || z == -50) continue;
            ++*inside;
            // Grid point (-80, -50) maps to the top left pixel and the colour is the screen row,
            // so point (0, -1) puts colour 49 on row 49 at columns 80 and 240.
            s.pixels[(z + 50) * 320 + x + 80] = static_cast<uint8_t>(z + 50);
            s.pixels[(z + 50) * 320 + x + 240] = static_cast<uint8_t>(z + 50);
        }
    }
    // The near edge lies on row 50, just below the last point row, and only in the left picture.
    // Grid rows give colours up to 99, so 240 always tells the line from a point.
    DrawLine(60, 50, 100, 50, 240);
    return s.pixels;
}

std::vector<uint8_t> Pixels(const Frame& f) { return std::vector<uint8_t>(f.pixels.begin(), f.pixels.end()); }

}  // namespace

TEST(FrustumPlanes, AtQuarterAndHalfTurns) {
    const struct {
        int32_t heading;
        VECTOR ln, lo, rn, ro, nn, fo;
    } cases[] = {
        {0, {-4016, 0, 799}, {-20, 0, 0}, {4016, 0, 799}, {20, 0, 0}, {0, 0, -4096}, {0, 0, -40}},
        {1024, {-799, 0, -4016}, {0, 0, -20}, {-799, 0, 4016}, {0, 0, 20}, {4096, 0, 0}, {40, 0, 0}},
        {2048, {4016, 0, -799}, {20, 0, 0}, {-4016, 0, -799}, {-20, 0, 0}, {0, 0, 4096}, {0, 0, 40}},
    };
    for (const auto& c : cases) {
        Screen s;
        // SetupFrustrum takes the heading from ang, so it must be set first. A full turn is 4096,
        // which makes 1024 a quarter turn.
        ang = {0, c.heading, 0};
        SetupFrustrum();
        SCOPED_TRACE(c.heading);
        ExpectVector(frustrum_left.normal, c.ln.vx, c.ln.vy, c.ln.vz, "left normal");
        ExpectVector(frustrum_left.origin, c.lo.vx, c.lo.vy, c.lo.vz, "left origin");
        ExpectVector(frustrum_right.normal, c.rn.vx, c.rn.vy, c.rn.vz, "right normal");
        ExpectVector(frustrum_right.origin, c.ro.vx, c.ro.vy, c.ro.vz, "right origin");
        ExpectVector(frustrum_near.normal, c.nn.vx, c.nn.vy, c.nn.vz, "near normal");
        ExpectVector(frustrum_near.origin, 0, 0, 0, "near origin");
        // Near and far share one normal, which is why a point inside is on the positive side of
        // the near plane and the negative side of the far plane.
        ExpectVector(frustrum_far.normal, c.nn.vx, c.nn.vy, c.nn.vz, "far normal");
        ExpectVector(frustrum_far.origin, c.fo.vx, c.fo.vy, c.fo.vz, "far origin");
    }
}

TEST(FrustumPicture, HeadingZeroRowsSpansAndCounts) {
    int inside = 0;
    const std::vector<uint8_t> expected = HeadingZeroPicture(&inside);
    // Rows widen by two points about every five rows: five rows each of 41, 43, 45, 47, 49, 51 and
    // 53 points make 1645, and the last four rows of 55 add 220.
    EXPECT_EQ(inside, 1865);
    // The colour table has to be filled before drawing, otherwise the points do not show and only
    // the near edge does.
    SetupFrustrumCols();
    Screen got;
    SetupFrustrum();
    EXPECT_EQ(got.pixels, expected);

    // Rows z = -39 .. -1 (screen rows 11 .. 49); z = -1 spans x = -20..20, z = -39 x = -27..27.
    auto span = [&](int row, int first_col) {
        int lo = -1, hi = -1, n = 0;
        for (int x = first_col; x < first_col + 160; ++x) {
            // Matching on the row number skips the near edge, so row 50 counts zero. A count equal
            // to hi - lo + 1 shows a run without gaps: 60 to 100 is 41 pixels.
            if (got.pixels[row * 320 + x] == row) {
                if (lo < 0) lo = x;
                hi = x;
                ++n;
            }
        }
        return std::array<int, 3>{lo, hi, n};
    };
    EXPECT_EQ(span(49, 0), (std::array<int, 3>{60, 100, 41}));
    EXPECT_EQ(span(11, 0), (std::array<int, 3>{53, 107, 55}));
    EXPECT_EQ(span(49, 160), (std::array<int, 3>{220, 260, 41}));
    EXPECT_EQ(span(10, 0)[2], 0);
    EXPECT_EQ(span(50, 0)[2], 0);
    int left = 0, right = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t p = got.pixels[y * 320 + x];
            if (p != 0 && p != 240) (x < 160 ? left : right) += 1;
        }
    }
    EXPECT_EQ(left, 1865);
    EXPECT_EQ(right, 1865);
    // The near edge, (60, 50) to (100, 50).
    EXPECT_EQ(got.pixels[50 * 320 + 80], 240);
}

TEST(FrustumPicture, QuarterTurnPointsTowardPositiveX) {
    SetupFrustrumCols();
    ang = {0, 1024, 0};
    Screen got;
    SetupFrustrum();
    // The limits start outside the picture, so a view with no points would fail the checks below
    // instead of passing.
    int top_lo = 320, top_hi = -1, rel_lo = 200, rel_hi = -1;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t p = got.pixels[y * 320 + x];
            if (p == 0 || p == 240) continue;
            if (x < 160) {
                top_lo = std::min(top_lo, x);
                top_hi = std::max(top_hi, x);
            } else {
                rel_lo = std::min(rel_lo, y);
                rel_hi = std::max(rel_hi, y);
            }
        }
    }
    // Depths 1 to 39 now run along x, giving columns 81 to 119 in the top view, while the
    // view-relative picture keeps the rows 11 to 49 it has at heading 0.
    EXPECT_EQ(top_lo, 81);
    EXPECT_EQ(top_hi, 119);
    EXPECT_EQ(rel_lo, 11);
    EXPECT_EQ(rel_hi, 49);
    // The near edge now runs down column 80 from row 30 to row 70.
    EXPECT_EQ(got.pixels[50 * 320 + 80], 240);
}

TEST(FrustumPicture, EveryHeadingKeepsToItsPictures) {
    // The border column and row of the grid (x = -80, z = -50) are never plotted; the top view
    // carries each point's row as its colour; the view-relative picture always points up.
    SetupFrustrumCols();
    for (int32_t heading = 0; heading < 4096; heading += 8) {
        ang = {0, heading, 0};
        Screen got;
        SetupFrustrum();
        int points = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint8_t p = got.pixels[y * 320 + x];
                if (p == 0) continue;
                ASSERT_TRUE(x != 0 && y != 0) << heading;
                if (p == 240) continue;
                ++points;
                if (x < 160) {
                    ASSERT_EQ(p, y) << heading << " at " << x << "," << y;
                } else {
                    // These bounds are slightly wider than the heading 0 shape, which covers rows
                    // 11 to 49 and columns 213 to 267, because the points' positions vary a little
                    // with the heading.
                    ASSERT_GE(y, 9) << heading;
                    ASSERT_LE(y, 50) << heading;
                    ASSERT_GE(x, 210) << heading;
                    ASSERT_LE(x, 270) << heading;
                }
            }
        }
        // Both pictures count together; heading 0 alone gives 2 * 1865 = 3730, so the limit
        // catches a picture that is mostly missing without fixing an exact count per heading.
        ASSERT_GT(points, 3000) << heading;
    }
}

TEST(FrustumScene, FirstPictureBeforeTheColoursThenTheLoop) {
    ang = {0, 0, 0};
    const auto frames = ShownFrames("frustum", "", 3);
    ASSERT_EQ(frames.size(), 3u);
    // Drawn by InitFrustrum before the colour table is filled: only the near edge shows.
    Screen first;
    DrawLine(60, 50, 100, 50, 240);
    EXPECT_EQ(Pixels(frames[0]), first.pixels);
    int inside = 0;
    const std::vector<uint8_t> picture = HeadingZeroPicture(&inside);
    EXPECT_EQ(Pixels(frames[1]), picture);
    EXPECT_EQ(Pixels(frames[2]), picture);
}

TEST(FrustumScene, LeftAndRightKeysTurnTheHeading) {
    ang = {0, 0, 0};
    // A held key turns the heading by 8 per pass, and left and right together cancel out. The
    // first left takes 0 to 4088 by wrapping at 4096, and the last right wraps 4088 back to 0.
    const auto frames = ShownFrames("frustum", "left@0,left@1-2,right@2,right@4-5", 7);
    ASSERT_EQ(frames.size(), 7u);
    // Pass by pass: 4088, 4080, 4080 (both held), 4080, 4088, 0.
    const int32_t headings[] = {4088, 4080, 4080, 4080, 4088, 0};
    for (int k = 0; k < 6; ++k) {
        // The expected pictures are drawn through the same global heading, so the value the run
        // left behind is saved and restored for the final check.
        const int32_t keep = ang.vy;
        ang.vy = headings[k];
        // Saved before Screen is built, since its constructor redirects d_buffer, and restored
        // before that Screen goes out of scope at the end of the pass.
        uint8_t* keep_buffer = d_buffer;
        Screen expected;
        SetupFrustrum();
        d_buffer = keep_buffer;
        ang.vy = keep;
        // Frame 0 is the picture shown before the loop, so pass k is frame k + 1.
        EXPECT_EQ(Pixels(frames[k + 1]), expected.pixels) << "pass " << k;
    }
    EXPECT_EQ(ang.vy, 0);
}

// Every heading: the pictures drawn from each row's inside run match the pictures drawn by testing
// every grid point, pixel for pixel.
TEST(FrustumPicture, RowRunsMatchEveryPointTestedAtEveryHeading) {
    GuardedFrame fast, plain;
    SetupFrustrumCols();
    int32_t differing = 0;
    for (int32_t a = 0; a < 4096; ++a) {
        ang = {0, a, 0};
        fast.select();
        // Both frames are reused for all 4096 headings; without clearing, points from the previous
        // heading would stay in the picture.
        fast.clear(0);
        SetupFrustrum();
        plain.select();
        plain.clear(0);
        SetupFrustrumPlain();
        // Adds one per heading whose pictures differ, however many pixels are wrong, so a failure
        // reports the number of bad headings.
        differing += !std::equal(fast.pixels(), fast.pixels() + 64000, plain.pixels());
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(fast.guards_intact());
}
