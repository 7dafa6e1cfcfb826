// test_trig.cpp — the sine table, rsin and rcos, and the integer vector operations.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "engine/math/math.h"

namespace {

// Gives the reference sine for step i of a 4096-step turn, where 4096 stands for 1.0, rounded to
// the nearest integer. For i = 512 the product is about 2896.3, so it returns 2896.
int32_t RuleQuarter(int i) {
    return static_cast<int32_t>(std::lround(4096.0 * std::sin(2.0 * std::numbers::pi * i / 4096.0)));
}

}  // namespace

TEST(SineTable, EveryEntryFollowsTheQuarterRule) {
    for (int k = 0; k < 1024; ++k) {
        ASSERT_EQ(sintab[k], RuleQuarter(k)) << k;
        // The falling quarter mirrors with 1023 - k, not 1024 - k, so entries 1023 and 1024 are
        // equal and entry 2047 is already 0. Entry 1536 is therefore RuleQuarter(511) = 2892, not
        // the 2896 found at 512.
        ASSERT_EQ(sintab[1024 + k], RuleQuarter(1023 - k)) << 1024 + k;
        ASSERT_EQ(sintab[2048 + k], -RuleQuarter(k)) << 2048 + k;
        ASSERT_EQ(sintab[3072 + k], -RuleQuarter(1023 - k)) << 3072 + k;
        // The table runs a quarter past the full turn, repeating the first quarter, so an index up
        // to 5119 needs no wrapping.
        ASSERT_EQ(sintab[4096 + k], RuleQuarter(k)) << 4096 + k;
    }
}

// These literals do not depend on RuleQuarter. The pair 1013 and 1014 marks where rounding first
// reaches 4096: the exact values are about 4095.42 and 4095.52.
TEST(SineTable, TellingEntries) {
    const struct {
        int index;
        int32_t value;
    } cases[] = {{0, 0},        {1, 6},        {2, 13},      {3, 19},      {512, 2896}, {1013, 4095},
                 {1014, 4096},  {1023, 4096},  {1024, 4096}, {1536, 2892}, {2047, 0},   {2048, 0},
                 {2560, -2896}, {3072, -4096}, {4095, 0},    {4096, 0},    {5119, 4096}};
    for (const auto& c : cases) EXPECT_EQ(sintab[c.index], c.value) << c.index;
}

// The cosine is the sine entry 1024 steps on, so it inherits the mirrored quarter: at angle 128 it
// reads entry 1152, which is RuleQuarter(895) = 4016, where a directly rounded cosine would give
// 4017.
TEST(SineTable, RsinAndRcosWorkedValues) {
    const struct {
        int16_t angle;
        int16_t sine;
        int16_t cosine;
    } cases[] = {
        {0, 0, 4096},    {1024, 4096, 0}, {2047, 0, -4096}, {2048, 0, -4096},  {3072, -4096, 0},
        {4096, 0, 4096}, {5119, 4096, 0}, {-1, 0, 4096},    {-1024, -4096, 0}, {128, 799, 4016},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rsin(c.angle), c.sine) << c.angle;
        EXPECT_EQ(rcos(c.angle), c.cosine) << c.angle;
    }
}

TEST(SineTable, RcosReducesEveryAngleToOneTurn) {
    // The counter is an int because an int16_t could never exceed 32767, and the loop would not
    // end.
    for (int a = -32768; a <= 32767; ++a) {
        const int16_t angle = static_cast<int16_t>(a);
        ASSERT_EQ(rcos(angle), sintab[(a + 1024) & 4095]) << a;
    }
    EXPECT_EQ(rcos(4096 + 5), rcos(5));
}

TEST(SineTable, RsinOutsideTheTableReadsTheSameDirection) {
    for (int a = -32768; a <= 32767; ++a) {
        const int16_t angle = static_cast<int16_t>(a);
        // Angles 0 to 5119 index the table directly and others are masked to one turn, which also
        // works for negatives: -16 & 4095 is 4080. Both paths agree from 4096 to 5119, because
        // that quarter repeats the first.
        const int32_t expected = (a >= 0 && a <= 5119) ? sintab[a] : sintab[a & 4095];
        ASSERT_EQ(rsin(angle), expected) << a;
    }
    EXPECT_EQ(rsin(-16), sintab[4080]);
}

// The root is rounded down, so (1,1,1) gives 1. The vector (46340,300,1) has a sum of squares of
// 2147485601, just past the signed 32-bit maximum, and must still give 46340.
TEST(VectorLength, WorkedValues) {
    const struct {
        VECTOR v;
        int32_t length;
    } cases[] = {{{3, 4, 0}, 5},         {{1, 1, 1}, 1},           {{0, 0, 0}, 0},
                 {{4096, 0, 0}, 4096},   {{-4095, 0, 0}, 4095},    {{2, 3, 6}, 7},
                 {{46340, 0, 0}, 46340}, {{46340, 300, 1}, 46340}, {{26754, 26754, 26754}, 46339}};
    for (const auto& c : cases) EXPECT_EQ(VectorLength(&c.v), c.length) << c.v.vx << "," << c.v.vy << "," << c.v.vz;
}

// A vector whose sum of squares is exactly s, found by a short search; false if none is found.
static bool SquaresSummingTo(int64_t s, VECTOR* v) {
    // Starts one above the truncated root in case the double came out low; candidates that are too
    // large are skipped below. For s = 3, x = 2 is skipped, then x = 1 leaves 2, y = 1 leaves 1
    // and z = 1 fits, giving (1,-1,1).
    for (int64_t x = static_cast<int64_t>(std::sqrt(static_cast<double>(s))) + 1, tries = 0; x >= 0 && tries < 40;
         --x, ++tries) {
        const int64_t rest = s - x * x;
        if (rest < 0) continue;
        for (int64_t y = static_cast<int64_t>(std::sqrt(static_cast<double>(rest))) + 1, t2 = 0; y >= 0 && t2 < 40;
             --y, ++t2) {
            const int64_t last = rest - y * y;
            if (last < 0) continue;
            const int64_t z = static_cast<int64_t>(std::sqrt(static_cast<double>(last)));
            // Trying the neighbours of z absorbs rounding in the root, and only an exact integer
            // match is accepted. The stored y is negated so that negative components are covered
            // as well.
            for (int64_t zz = z > 0 ? z - 1 : 0; zz <= z + 1; ++zz) {
                if (zz * zz == last) {
                    *v = {static_cast<int32_t>(x), static_cast<int32_t>(-y), static_cast<int32_t>(zz)};
                    return true;
                }
            }
        }
    }
    return false;
}

TEST(VectorLength, IsTheFloorOfTheRootAtEverySquareBoundary) {
    // Just below, at and just above every square n*n under 2^31 the root must step exactly there.
    int checked = 0;
    // 46340 is the largest n whose square is below 2^31. The last sum tried, n*n + 2n, is one less
    // than the next square.
    for (int64_t n = 1; n <= 46340; ++n) {
        const struct {
            int64_t s;
            int64_t root;
        } around[] = {{n * n - 1, n - 1}, {n * n, n}, {n * n + 2 * n, n}};
        for (const auto& a : around) {
            VECTOR v;
            // Some sums have no three-square form, such as 15 for n = 4, so a failed search skips
            // the case. It also leaves v unset, so v must not be read then.
            if (a.s >= (int64_t{1} << 31) || !SquaresSummingTo(a.s, &v)) continue;
            ASSERT_EQ(VectorLength(&v), a.root) << a.s;
            ++checked;
        }
    }
    // Guards against the search skipping so much that the test proves little; at most 139020 cases
    // are possible.
    EXPECT_GT(checked, 100000);
}

TEST(VectorLength, MatchesAWideRootOverRandomVectors) {
    std::mt19937 rng(7);
    // Three squares of 26754 add up to 2147329548, still below 2^31; 26755 would go over.
    std::uniform_int_distribution<int32_t> comp(-26754, 26754);
    for (int i = 0; i < 200000; ++i) {
        const VECTOR v = {comp(rng), comp(rng), comp(rng)};
        const int64_t s = int64_t{v.vx} * v.vx + int64_t{v.vy} * v.vy + int64_t{v.vz} * v.vz;
        // The double root is only an estimate; the two loops below move it to the exact integer
        // floor.
        int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(s)));
        while (root * root > s) --root;
        while ((root + 1) * (root + 1) <= s) ++root;
        ASSERT_EQ(VectorLength(&v), root) << s;
    }
}

// The normal is (v1 - v0) x (v2 - v0), unscaled, so swapping v1 and v2 flips its sign and
// collinear points give zero.
TEST(VectorProducts, CrossProductWorkedValues) {
    const struct {
        VECTOR v0, v1, v2, normal;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{1, 2, 3}, {2, 4, 6}, {3, 6, 9}, {0, 0, 0}},
        {{10, 20, 30}, {11, 20, 30}, {10, 20, 31}, {0, -1, 0}},
        // A wall's dividing plane: P1=(x1,-8,z1), P2=(x2,-8,z2), P3=(x2,8,z2) gives (16(z1-z2), 0, 16(x2-x1)).
        {{-50, -8, -100}, {-50, -8, -50}, {-50, 8, -50}, {-800, 0, 0}},
    };
    for (const auto& c : cases) {
        VECTOR n;
        CrossProduct(&c.v0, &c.v1, &c.v2, &n);
        EXPECT_EQ(n.vx, c.normal.vx);
        EXPECT_EQ(n.vy, c.normal.vy);
        EXPECT_EQ(n.vz, c.normal.vz);
    }
}

TEST(VectorProducts, CrossProductReadsAllInputsBeforeWriting) {
    const VECTOR v0 = {3, -7, 11}, v1 = {-5, 2, 9}, v2 = {4, 8, -6};
    VECTOR expected;
    CrossProduct(&v0, &v1, &v2, &expected);
    for (int which = 0; which < 3; ++which) {
        // Rebuilt each round, since the call overwrites one of its own inputs.
        VECTOR p[3] = {v0, v1, v2};
        CrossProduct(&p[0], &p[1], &p[2], &p[which]);
        EXPECT_EQ(p[which].vx, expected.vx) << which;
        EXPECT_EQ(p[which].vy, expected.vy) << which;
        EXPECT_EQ(p[which].vz, expected.vz) << which;
    }
}

TEST(VectorProducts, DotProductsUnscaledAndTwoDimensional) {
    const VECTOR a = {4096, 0, 0};
    EXPECT_EQ(DotProduct(&a, &a), 4096 * 4096);
    const VECTOR b = {1, -2, 3}, c = {-4, 5, 6};
    EXPECT_EQ(DotProduct(&b, &c), 4);
    const SVECTOR s0 = {3, 4, 9}, s1 = {3, 4, -9};
    // The z components must stay out: including them would give 25 - 81 = -56.
    EXPECT_EQ(DotProduct2d(&s0, &s1), 25);
    // 16-bit components widen before the product.
    const SVECTOR big = {-32768, 32767, 1};
    // The sum is 2147418113, which just fits in a signed 32-bit result.
    EXPECT_EQ(DotProduct2d(&big, &big), 32768 * 32768 + 32767 * 32767);
}

TEST(RayPolygon, RayThroughTheSquareAndBeside) {
    // Counter-clockwise with x right, y up; rays travel toward +z.
    const VECTOR square[4] = {{-10, -10, 100}, {10, -10, 100}, {10, 10, 100}, {-10, 10, 100}};
    const struct {
        // The end point only sets the direction: the first case stops at z = 1, well short of the
        // square at z = 100, and still counts as a hit.
        VECTOR start, end;
        int hit;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 1}, 1},
        {{0, 0, 0}, {5, 5, 100}, 1},
        {{0, 0, 0}, {11, 0, 100}, 0},
        {{0, 0, 0}, {0, -11, 100}, 0},
        // Grazing the edge plane x = 10 (d = 0) passes that edge.
        {{0, 0, 0}, {10, 0, 100}, 1},
        {{0, 0, 0}, {10, 10, 100}, 1},
        // Seen from the far side the winding reverses: reported as a miss.
        {{0, 0, 200}, {0, 0, 100}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckRayPolyIntersection(4, square, &c.start, &c.end), c.hit)
            << c.end.vx << "," << c.end.vy << "," << c.end.vz;
    }
    // Wound the other way, both the orientation and every edge plane change sign: same answers.
    const VECTOR reversed[4] = {square[3], square[2], square[1], square[0]};
    for (const auto& c : cases) EXPECT_EQ(CheckRayPolyIntersection(4, reversed, &c.start, &c.end), c.hit);
}

TEST(RayPolygon, CollinearFirstCornersUseTheNonPositiveRule) {
    // Corners 0, 1, 2 lie on one x-y line: orientation 0, so any edge with d > 0 fails.
    const VECTOR tri[4] = {{-10, -10, 100}, {0, -10, 100}, {10, -10, 100}, {0, 10, 100}};
    const VECTOR start = {0, 0, 0}, through = {0, 0, 1};
    // From the near side every edge gives d >= 0 (one d > 0 suffices to fail); from the far
    // side every d <= 0, which the same rule lets through.
    EXPECT_EQ(CheckRayPolyIntersection(4, tri, &start, &through), 0);
    // Same line through the polygon, opposite side: the sign of each d flips and so does the
    // answer, whereas the square above reports a miss from this side.
    const VECTOR back_start = {0, 0, 200}, back_end = {0, 0, 100};
    EXPECT_EQ(CheckRayPolyIntersection(4, tri, &back_start, &back_end), 1);
}
