// test_polyfast.cpp — the shortcuts of the reference fills against their plain forms: the
// perspective divide by reciprocal, the bump span's unwrapped neighbour reads, the Gouraud span in
// closed form and in masked blocks, the quad fills' steps in single precision and their outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/fastpoly/quadfill.h"
#include "engine/poly/poly.h"
#include "engine/poly/poly_internal.h"
#include "engine/system/system.h"
#include "support/poly_frame.h"

// The depth whose weight 2000 - z is zero.
static constexpr int32_t kFarDepthForTests = 2000;

// The reciprocal estimate of |acc| >> 8 over w never falls below the quotient and grows with
// the numerator, so it is exact everywhere once it is exact at the last numerator of every
// quotient step; those are checked for every weight, with both signs and both ends of the
// 256 accumulator values that share a numerator, up to 2^23.
TEST(PerspectiveReciprocal, ExactForEveryWeight) {
    int64_t wrong = 0;
    auto check = [&](int64_t acc, int32_t w) {
        wrong += PerspectiveCoordinate(uint32_t(acc), w) != PerspectiveCoordinatePlain(uint32_t(acc), w);
    };
    for (int32_t w = 1; w <= 4000; w++) {
        for (int64_t a = w - 1; a < (1 << 23); a += w)
            for (int64_t acc : {a * 256, a * 256 + 255}) {
                check(acc, w);
                check(-acc, w);
            }
        for (int64_t acc : {int64_t(INT32_MIN), int64_t(INT32_MAX), int64_t(0), int64_t(-1), int64_t(255)})
            check(acc, w);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(PerspectiveReciprocal, OtherWeightsAndAccumulators) {
    std::mt19937 rng(72);
    for (int32_t i = 0; i < 1000000; i++) {
        const uint32_t acc = i & 1 ? uint32_t(rng()) : uint32_t(int32_t(rng()) >> (rng() % 24));
        const int32_t w = i & 2 ? int32_t(rng() % 8200) - 4100 : int32_t(rng());
        ASSERT_EQ(PerspectiveCoordinate(acc, w), PerspectiveCoordinatePlain(acc, w)) << int32_t(acc) << " / " << w;
    }
}

// Random spans, many of them on the page's first and last rows where the neighbour reads
// wrap, some far off screen or longer than 16 bits: the frame matches the plain span's.
TEST(BumpSpan, MatchesPlainSpanOverRandomSpans) {
    std::mt19937 rng(73);
    TexturePage page;
    for (uint8_t& t : page.page) t = uint8_t(rng());
    GuardedFrame fast, plain;
    const int32_t widths[] = {2, 8, 40, 330, 1000, 70000};
    for (int32_t i = 0; i < 20000; i++) {
        const int32_t y = int32_t(rng() % 210) - 5;
        const int32_t width = widths[rng() % 6];
        const int32_t x0 = int32_t(rng() % uint32_t(width + 340)) - width;
        const int32_t x1 = x0 + int32_t(rng() % uint32_t(width)) - (i & 1 ? width / 2 : 0);
        const uint8_t edge_rows[] = {0, 1, 254, 255};
        auto coord = [&](bool v) { return v && (rng() & 1) ? edge_rows[rng() % 4] : uint8_t(rng()); };
        const uint8_t u0 = coord(false), v0 = coord(true), u1 = coord(false), v1 = coord(true);
        const uint8_t c0 = uint8_t(rng()), c1 = uint8_t(rng());
        fast.select();
        DrawGTRun(y, x0, x1, u0, v0, u1, v1, c0, c1);
        plain.select();
        DrawGTRunPlain(y, x0, x1, u0, v0, u1, v1, c0, c1);
        ASSERT_TRUE(std::equal(fast.pixels(), fast.pixels() + 64000, plain.pixels()))
            << "span " << i << ": y " << y << " x " << x0 << ".." << x1 << " uv " << int(u0) << "," << int(v0) << " -> "
            << int(u1) << "," << int(v1);
    }
    EXPECT_TRUE(fast.guards_intact());
}

// Random perspective spans: mostly weighted coordinates of depths in front of the far plane,
// as the edges give them, the rest at and behind it, negative or anywhere in 32 bits; ends
// on and off screen. The frame matches the plain span's.
TEST(PerspectiveSpan, MatchesPlainSpanOverRandomSpans) {
    std::mt19937 rng(74);
    TexturePage page;
    GuardedFrame fast, plain;
    for (int32_t i = 0; i < 40000; i++) {
        const int32_t y = int32_t(rng() % 210) - 5;
        const int32_t width = i % 3 == 0 ? 40 : i % 3 == 1 ? 400 : 3000;
        const int32_t x0 = int32_t(rng() % uint32_t(width + 340)) - width, x1 = x0 + int32_t(rng() % uint32_t(width));
        int32_t c[6];  // u0, v0, z0, u1, v1, z1
        for (int32_t e = 0; e < 2; e++) {
            int32_t z;
            switch (rng() % 4) {
                case 0: z = int32_t(rng() % 6000) - 4000; break;  // any weight up to 6000
                case 1: z = 1990 + int32_t(rng() % 20); break;    // about the far plane
                case 2: z = int32_t(rng()); break;                // anywhere
                default: z = int32_t(rng() % 1999); break;        // in front of it
            }
            const int32_t w = kFarDepthForTests - z;
            const bool wild = rng() % 8 == 0;
            c[3 * e] = wild ? int32_t(rng()) : int32_t(rng() % 256) * w;
            c[3 * e + 1] = wild ? int32_t(rng()) : int32_t(rng() % 256) * w;
            c[3 * e + 2] = z;
        }
        fast.select();
        DrawTRunpc(y, x0, x1, c[0], c[1], c[2], c[3], c[4], c[5]);
        plain.select();
        DrawTRunpcPlain(y, x0, x1, c[0], c[1], c[2], c[3], c[4], c[5]);
        ASSERT_TRUE(std::equal(fast.pixels(), fast.pixels() + 64000, plain.pixels()))
            << "span " << i << ": y " << y << " x " << x0 << ".." << x1 << " u " << c[0] << "," << c[3] << " v " << c[1]
            << "," << c[4] << " z " << c[2] << "," << c[5];
    }
    EXPECT_TRUE(fast.guards_intact());
}

// The Gouraud span's pixels in closed form against stepping, for every start accumulator
// with random steps of any size, over counts up to a full row and beyond.
TEST(GouraudSpan, ClosedFormMatchesStepping) {
    std::mt19937 rng(75);
    std::vector<uint8_t> fast(400), plain(400);
    for (uint32_t acc = 0; acc < 65536; acc++) {
        const int32_t step = acc & 1 ? int32_t(rng()) : int32_t(rng() % 131071) - 65535;
        const int32_t count = int32_t(rng() % 401);
        GFPixels(fast.data(), count, uint16_t(acc), step);
        GFPixelsPlain(plain.data(), count, uint16_t(acc), step);
        ASSERT_EQ(fast, plain) << acc << " step " << step << " count " << count;
    }
}

// The masked blocks against stepping: every count up to a full row from random accumulators and
// steps, into a row with 15 bytes of room after the span that must come out unchanged.
TEST(GouraudSpan, MaskedBlocksMatchStepping) {
    std::mt19937 rng(76);
    std::vector<uint8_t> fast(320 + 15), plain(320 + 15);
    for (int32_t trial = 0; trial < 20000; trial++) {
        const uint16_t acc = uint16_t(rng());
        const int32_t step = trial & 1 ? int32_t(rng()) : int32_t(rng() % 131071) - 65535;
        const int32_t count = trial < 321 ? trial : int32_t(rng() % 321);
        for (size_t i = 0; i < fast.size(); i++) fast[i] = plain[i] = uint8_t(rng());
        GFPixelsMasked(fast.data(), count, acc, step);
        GFPixelsPlain(plain.data(), count, acc, step);
        ASSERT_EQ(fast, plain) << acc << " step " << step << " count " << count;
    }
}

// The quad fills' steps, ((e - s) * 256) / n in single precision, against the integer division for
// every difference of two attribute values and every divisor up to 32767.
TEST(QuadFillSteps, SinglePrecisionQuotientIsExact) {
    int64_t wrong = 0;
    for (int32_t d = -255; d <= 255; d++) {
        const uint16_t s = uint16_t(d < 0 ? -d : 0), e = uint16_t(s + d);
        for (int32_t n = 1; n <= 32767; n++) {
            const uint16_t want = uint16_t((d * 256) / n);
            const quadfill::LANES4 got = quadfill::Steps(quadfill::Lanes(s, e, s), quadfill::Lanes(e, s, e), n);
            wrong += quadfill::Lane<0>(got) != want;
            wrong += quadfill::Lane<1>(got) != uint16_t((-d * 256) / n);
            wrong += quadfill::Lane<2>(got) != want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The steps of every edge at once against the integer division, for every difference of two
// attribute values and every divisor up to 32767, edges running either way round.
TEST(QuadFillSteps, EveryEdgeAtOnceIsExact) {
    int64_t wrong = 0;
    for (int32_t d = -255; d <= 255; d++) {
        const uint16_t s = uint16_t(d < 0 ? -d : 0), e = uint16_t(s + d);
        const quadfill::LANES4 a = quadfill::Lanes(s, e, s), b = quadfill::Lanes(e, s, e);
        const quadfill::LANES4 attr[4] = {a, b, a, b};
        for (int32_t n = 1; n <= 32767; n++) {
            quadfill::OUTLINE o{0, 1, {n, n, n, n}, n & 1 ? 0x1111u : 0u};
            quadfill::EDGES edges;
            quadfill::SetEdges(edges, attr, o);
            const uint16_t want = uint16_t((d * 256) / n), back = uint16_t((-d * 256) / n);
            for (int32_t i = 0; i < 4; i++) {
                // Edge i starts at corner i (a for even i), or at corner i + 1 where it runs back.
                const bool from_a = (i % 2 == 0) != bool(n & 1);
                const uint16_t first = from_a ? want : back, second = from_a ? back : want;
                wrong += uint16_t(edges.step[i]) != first;
                wrong += uint16_t(edges.step[i] >> 16) != second;
                wrong += uint16_t(edges.step[i] >> 32) != first;
                wrong += uint16_t(edges.base[i]) != uint16_t((from_a ? s : e) << 8);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The quad fills' outline against the edge walk edge after edge: random quads wholly on the screen
// (walked in lanes), some reaching past a border (walked edge by edge), from a few pixels to the
// whole screen across, with repeated corners, level and upright edges and corners on the borders.
// Every entry of every row must be the walk's (the columns alone without step counts), and so must
// each edge's step number and direction.
static void RandomQuad(std::mt19937& rng, int32_t trial, int32_t* x, int32_t* y) {
    const int32_t sizes[] = {1, 3, 6, 12, 30, 100, 400};
    const int32_t size = sizes[trial % 7];
    const int32_t cx = int32_t(rng() % 320), cy = int32_t(rng() % 201);
    // Every eleventh quad may reach past the left or right border, every thirteenth past the top or bottom.
    const int32_t xlo = trial % 11 == 0 ? -40 : 0, xhi = trial % 11 == 1 ? 360 : 319;
    const int32_t ylo = trial % 13 == 0 ? -40 : 0, yhi = trial % 13 == 1 ? 240 : 200;
    for (int32_t k = 0; k < 4; k++) {
        x[k] = std::clamp(cx + int32_t(rng() % uint32_t(2 * size + 1)) - size, xlo, xhi);
        y[k] = std::clamp(cy + int32_t(rng() % uint32_t(2 * size + 1)) - size, ylo, yhi);
    }
    const int32_t a = int32_t(rng() % 4), b = int32_t(rng() % 4);
    if (trial % 5 == 1) x[a] = x[b], y[a] = y[b];
    if (trial % 5 == 2) y[a] = y[b];
    if (trial % 5 == 3) x[a] = x[b];
    if (trial % 9 == 4) y[a] = rng() & 1 ? 0 : 200;
    if (trial % 9 == 5) x[a] = rng() & 1 ? 0 : 319;
}

static std::string Corners(int32_t trial, const int32_t* x, const int32_t* y) {
    std::string where = "trial " + std::to_string(trial) + ": corners";
    for (int32_t k = 0; k < 4; k++) where += " (" + std::to_string(x[k]) + ", " + std::to_string(y[k]) + ")";
    return where;
}

TEST(QuadOutline, RecordsWhatTheWalkRecords) {
    std::mt19937 rng(77);
    std::vector<uint64_t> want(400);
    for (int32_t trial = 0; trial < 400000; trial++) {
        int32_t x[4], y[4];
        RandomQuad(rng, trial, x, y);
        const int32_t top = std::max(*std::min_element(y, y + 4), 0);
        const int32_t last = std::min(*std::max_element(y, y + 4) - 1, 199);
        const int32_t rows = std::max(last - top + 1, 0);
        std::fill(want.begin(), want.end(), 0);
        int32_t n[4];
        uint32_t swap = 0;
        for (int32_t i = 0; i < 4; i++) {
            const int32_t j = (i + 1) % 4;
            const bool s = x[i] > x[j];
            const int32_t p = s ? j : i, q = s ? i : j;
            n[i] = std::max(x[q] - x[p], std::abs(y[q] - y[p]));
            swap |= uint32_t(s) << (4 * i);
            if (n[i] != 0 && rows > 0) quadfill::Walk(want.data(), top, last, uint32_t(i), x[p], y[p], x[q], y[q]);
        }
        for (const bool counts : {true, false}) {
            std::fill(quadfill::Rows, quadfill::Rows + 400, 0xA5A5A5A5A5A5A5A5u);
            quadfill::OUTLINE o;
            ASSERT_TRUE(counts ? quadfill::Outline<true>(x, y, o) : quadfill::Outline<false>(x, y, o));
            const std::string where = Corners(trial, x, y) + (counts ? "" : " (columns only)");
            ASSERT_EQ(o.rows, rows) << where;
            if (rows == 0) continue;
            ASSERT_EQ(o.first, top) << where;
            for (int32_t i = 0; i < 4; i++) {
                ASSERT_EQ(o.n[i], n[i]) << where << " edge " << i;
                ASSERT_EQ(o.swap >> (4 * i) & 1, swap >> (4 * i) & 1) << where << " edge " << i;
            }
            const uint64_t mask = counts ? ~uint64_t(0) : 0xFFFF;
            for (int32_t r = 0; r < 2 * rows; r++)
                ASSERT_EQ(quadfill::Rows[r] & mask, want[size_t(r)] & mask)
                    << where << " row " << r / 2 << " entry " << r % 2;
        }
    }
}

#if QUAD_LANES
// The flat spans worked out a block of rows at a time against the spans of the outline's entries,
// row by row, by both rules: random quads as above, every seventeenth moved by up to a screen's
// width and height. By kFromZero only quads wholly on the screen are taken, by kAboveZero also those
// reaching past a border with their columns and rows spanning at most 319 and 200.
TEST(QuadFlatSpans, SpanWhatTheEntriesSpan) {
    std::mt19937 rng(83);
    for (int32_t trial = 0; trial < 300000; trial++) {
        int32_t x[4], y[4];
        RandomQuad(rng, trial, x, y);
        if (trial % 17 == 3) {
            const int32_t dx = int32_t(rng() % 641) - 320, dy = int32_t(rng() % 401) - 200;
            for (int32_t k = 0; k < 4; k++) x[k] += dx, y[k] += dy;
        }
        const int32_t xlo = *std::min_element(x, x + 4), xhi = *std::max_element(x, x + 4);
        const int32_t ylo = *std::min_element(y, y + 4), yhi = *std::max_element(y, y + 4);
        const bool on_screen = xlo >= 0 && xhi <= 319 && ylo >= 0 && yhi <= 200;
        const bool near_screen = xhi - xlo <= 319 && yhi - ylo <= 200;
        quadfill::OUTLINE o;
        ASSERT_TRUE(quadfill::Outline<false>(x, y, o));
        const std::vector<uint64_t> entries(quadfill::Rows, quadfill::Rows + 2 * o.rows);
        const std::string where = Corners(trial, x, y);
        for (const quadfill::FLAT_RULE rule : {quadfill::kFromZero, quadfill::kAboveZero}) {
            quadfill::OUTLINE s;
            const bool taken = rule == quadfill::kFromZero ? quadfill::FlatSpans<quadfill::kFromZero>(x, y, s)
                                                           : quadfill::FlatSpans<quadfill::kAboveZero>(x, y, s);
            const bool want_taken = o.rows == 0 || on_screen || (rule == quadfill::kAboveZero && near_screen);
            ASSERT_EQ(taken, want_taken) << where << " rule " << rule;
            if (!taken) continue;
            ASSERT_EQ(s.rows, o.rows) << where;
            if (o.rows > 0) {
                ASSERT_EQ(s.first, o.first) << where;
            }
            for (int32_t r = 0; r < o.rows; r++) {
                const int32_t l = quadfill::Column(entries[size_t(2 * r)]);
                const int32_t e = quadfill::Column(entries[size_t(2 * r + 1)]);
                const int32_t lo = std::min(l, e), hi = std::max(l, e);
                int32_t from = 0, count = 0;
                if (rule == quadfill::kFromZero && lo >= 0) from = lo, count = hi - lo;
                if (rule == quadfill::kAboveZero && lo > 0 && lo <= 319)
                    from = lo, count = std::min(hi - (lo != hi), 319) - lo + 1;
                const uint32_t span = quadfill::FlatSpan(r);
                ASSERT_EQ(int32_t(span & 0xFFFF), from) << where << " rule " << rule << " row " << r;
                ASSERT_EQ(int32_t(span >> 16), count) << where << " rule " << rule << " row " << r;
            }
        }
    }
}

// The spans worked out a block of rows at a time against OpenRow's over the outline's entries, row by
// row: random quads as above with random attributes, with two attribute lanes and with three.
// A quad reaching past a border with its columns or rows spanning more than 319 or 200, or one on
// few rows (in AVX2 only on the screen), is left to the row-by-row form: its entries must be the
// outline's.
template <int32_t Attrs>
static void SpansAsOpenRowOpensThem(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t trial = 0; trial < 200000; trial++) {
        int32_t x[4], y[4];
        RandomQuad(rng, trial, x, y);
        quadfill::LANES4 attr[4];
        for (quadfill::LANES4& a : attr)
            a = quadfill::Lanes(uint16_t(rng() & 255), uint16_t(rng() & 255), Attrs > 2 ? uint16_t(rng() & 255) : 0);
        // Every seventeenth quad moved by up to a screen's width and height, most then reaching far
        // past a border.
        if (trial % 17 == 3) {
            const int32_t dx = int32_t(rng() % 641) - 320, dy = int32_t(rng() % 401) - 200;
            for (int32_t k = 0; k < 4; k++) x[k] += dx, y[k] += dy;
        }
        const int32_t xlo = *std::min_element(x, x + 4), xhi = *std::max_element(x, x + 4);
        const int32_t ylo = *std::min_element(y, y + 4), yhi = *std::max_element(y, y + 4);
        const bool near_screen = xhi - xlo <= 319 && yhi - ylo <= 200;  // every quad on the screen too
        const bool on_screen = xlo >= 0 && xhi <= 319 && ylo >= 0 && yhi <= 200;
        quadfill::OUTLINE o;
        ASSERT_TRUE(quadfill::Outline<true>(x, y, o));
        quadfill::EDGES edges;
        if (o.rows > 0) quadfill::SetEdges(edges, attr, o);
        std::vector<uint64_t> entries(quadfill::Rows, quadfill::Rows + 2 * o.rows);
        const std::string where = Corners(trial, x, y);
        quadfill::OUTLINE s;
        const bool few = o.rows <= (quadfill::use_avx2 ? quadfill::kFewRowsAvx2 : quadfill::kFewRows);
        const bool spans = (near_screen && !(few && (on_screen || !quadfill::use_avx2))) || o.rows == 0;
        ASSERT_EQ(quadfill::OutlineSpans<Attrs>(x, y, attr, s), spans ? quadfill::kSpans : quadfill::kEntries) << where;
        ASSERT_EQ(s.rows, o.rows) << where;
        if (o.rows == 0) continue;
        ASSERT_EQ(s.first, o.first) << where;
        if (!spans) {
            ASSERT_TRUE(std::equal(entries.begin(), entries.end(), quadfill::Rows)) << where;
            continue;
        }
        for (int32_t r = 0; r < o.rows; r++) {
            quadfill::ROW_SPAN want;
            const bool draws = quadfill::OpenRow(entries[size_t(2 * r)], entries[size_t(2 * r + 1)], edges, want);
            uint16_t got[8];
            std::memcpy(got, quadfill::Rows + 2 * r, sizeof got);
            ASSERT_EQ(got[7], draws ? want.b - want.a + 1 : 0) << where << " row " << r;
            if (!draws) continue;
            ASSERT_EQ(got[3], want.a) << where << " row " << r;
            uint16_t start[8], steps[8];
            std::memcpy(start, &want.start, sizeof start);
            std::memcpy(steps, &want.steps, sizeof steps);
            for (int32_t i = 0; i < Attrs; i++) {
                ASSERT_EQ(got[i], start[i]) << where << " row " << r << " lane " << i;
                ASSERT_EQ(got[4 + i], steps[i]) << where << " row " << r << " lane " << i;
            }
        }
    }
}

// In the SSE2 form, and in the AVX2 form where the processor has it.
TEST(QuadSpans, OpenWhatOpenRowOpens) {
    const bool avx2 = quadfill::use_avx2;
    for (const bool use : {false, true}) {
        if (use && !avx2) continue;
        quadfill::use_avx2 = use;
        SpansAsOpenRowOpensThem<2>(use ? 80 : 78);
        SpansAsOpenRowOpensThem<3>(use ? 81 : 79);
    }
}
#endif
