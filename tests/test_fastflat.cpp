// test_fastflat.cpp — the fast flat fills: border clipping, visible rows, span words, helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "engine/fastpoly/edgewalk.h"
#include "engine/fastpoly/fastflat_internal.h"
#include "engine/fastpoly/fastpoly.h"
#include "engine/poly/poly.h"
#include "support/fast_reference.h"
#include "support/poly_frame.h"

namespace {

// Every pixel of the frame as a set: the pixels whose byte is not 0.
std::vector<int> Lit(const uint8_t* frame) {
    std::vector<int> lit;
    for (int i = 0; i < 64000; ++i)
        if (frame[i]) lit.push_back(i);
    return lit;
}

// Columns [a, b) of rows [r0, r1) as pixel offsets.
std::vector<int> Box(int a, int b, int r0, int r1) {
    std::vector<int> px;
    for (int y = r0; y < r1; ++y)
        for (int x = a; x < b; ++x) px.push_back(y * 320 + x);
    return px;
}

TEST(FastFlat, SpanWriteEveryLengthAndAlignment) {
    GuardedFrame buf;
    for (int align = 0; align < 4; ++align) {
        for (int len = 1; len <= 40; ++len) {
            std::memset(buf.frame(), 0x11, 64000);
            const int a = 100 + align;
            SpanWriteWords(buf.frame() + 50 * 320 + a, len, 0x7E7E7E7Eu);
            for (int x = 0; x < 320; ++x) {
                const uint8_t want = (x >= a && x < a + len) ? 0x7E : 0x11;
                ASSERT_EQ(buf.frame()[50 * 320 + x], want) << "align " << align << " len " << len << " x " << x;
            }
            ASSERT_EQ(buf.frame()[49 * 320 + 319], 0x11);
            ASSERT_EQ(buf.frame()[51 * 320], 0x11);
        }
    }
}

TEST(FastFlat, SpanWordsEqualSpanBytesOnRandomSpans) {
    GuardedFrame buf;
    std::vector<uint8_t> want(64000);
    std::mt19937 rng(7);
    for (int i = 0; i < 64000; ++i) buf.frame()[i] = want[i] = uint8_t(rng());
    for (int n = 0; n < 20000; ++n) {
        const int y = int(rng() % 200), a = int(rng() % 320);
        const int len = 1 + int(rng() % uint32_t(320 - a));
        const uint32_t c4 = uint32_t(uint8_t(rng())) * 0x01010101u;
        SpanWriteWords(buf.frame() + y * 320 + a, len, c4);
        SpanWriteBytes(want.data() + y * 320 + a, len, c4);
    }
    EXPECT_EQ(0, std::memcmp(buf.frame(), want.data(), 64000));
    // Spans ending on the frame's last byte at every alignment.
    for (int len = 1; len <= 12; ++len) {
        SpanWriteWords(buf.frame() + 64000 - len, len, 0x09090909u);
        SpanWriteBytes(want.data() + 64000 - len, len, 0x09090909u);
    }
    EXPECT_EQ(0, std::memcmp(buf.frame(), want.data(), 64000));
    EXPECT_TRUE(buf.guards_intact());
}

// The fills' span write against the byte loop: every length and alignment, with and
// without room for the whole short-span store, and spans ending on the frame's last byte.
TEST(FastFlat, SpanFillEqualsSpanBytes) {
    GuardedFrame buf;
    std::vector<uint8_t> want(64000);
    std::mt19937 rng(23);
    for (int i = 0; i < 64000; ++i) buf.frame()[i] = want[i] = uint8_t(rng());
    int at = 0;
    for (int room = 0; room < 2; ++room)
        for (int align = 0; align < 16; ++align)
            for (int len = 1; len <= 70; ++len, at += 320) {
                const int off = (at % 63000) + align;
                const uint32_t c4 = uint32_t(uint8_t(len * 7 + align)) * 0x01010101u;
                SpanWriteFill(buf.frame() + off, len, c4, room != 0);
                SpanWriteBytes(want.data() + off, len, c4);
            }
    for (int n = 0; n < 20000; ++n) {
        const int y = int(rng() % 200), a = int(rng() % 320);
        const int len = 1 + int(rng() % uint32_t(320 - a));
        const uint32_t c4 = uint32_t(uint8_t(rng())) * 0x01010101u;
        const bool room = y * 320 + a + 16 <= 64000 && rng() % 4 != 0;
        SpanWriteFill(buf.frame() + y * 320 + a, len, c4, room);
        SpanWriteBytes(want.data() + y * 320 + a, len, c4);
    }
    for (int len = 1; len <= 40; ++len) {
        SpanWriteFill(buf.frame() + 64000 - len, len, 0x0B0B0B0Bu, false);
        SpanWriteBytes(want.data() + 64000 - len, len, 0x0B0B0B0Bu);
    }
    EXPECT_EQ(0, std::memcmp(buf.frame(), want.data(), 64000));
    EXPECT_TRUE(buf.guards_intact());
}

// The walk's per-row quotient and remainder from reciprocals against the division, over
// every numerator of 16 bits for every divisor the table holds and at its limits.
TEST(FastFlat, StepDivisionEqualsPlainDivision) {
    auto same = [](int64_t ax, int64_t ay) {
        int64_t q, r, pq, pr;
        edgewalk::DivideStep(ax, ay, q, r);
        edgewalk::DivideStepPlain(ax, ay, pq, pr);
        return q == pq && r == pr;
    };
    for (int64_t ay = 1; ay <= edgewalk::kReciprocals + 2; ++ay)
        for (int64_t ax = 0; ax < 65536; ++ax) ASSERT_TRUE(same(ax, ay)) << ax << " / " << ay;
    std::mt19937_64 rng(29);
    for (int n = 0; n < 200000; ++n) {
        const int64_t ax = int64_t(rng() % (uint64_t(1) << 23)), ay = 1 + int64_t(rng() % (n % 2 ? 600 : 1u << 24));
        ASSERT_TRUE(same(ax, ay)) << ax << " / " << ay;
    }
    for (int64_t ax : {(int64_t(1) << 22) - 1, int64_t(1) << 22, int64_t(1) << 32})
        for (int64_t ay = 1; ay < edgewalk::kReciprocals; ++ay) ASSERT_TRUE(same(ax, ay)) << ax << " / " << ay;
}

// Families of random polygons, each drawn by the fast fill and by the plain form into two frames
// that are compared every `check` polygons; without `clear` the polygons are drawn over one
// another in changing colours. make sets polygon n's corners and returns how many it has (3 or 4).
struct PolygonFamily {
    const char* what;
    uint32_t seed;
    int count, check;
    bool clear;
    int (*make)(std::mt19937& rng, int n, int32_t* xs, int32_t* ys);
};

// Small polygons, where every row is a corner row, across the borders and into the frame's last
// bytes.
int SmallPolygon(std::mt19937& rng, int n, int32_t* xs, int32_t* ys) {
    const int32_t cx = n % 5 == 0 ? 300 + int32_t(rng() % 30) : int32_t(rng() % 340) - 10;
    const int32_t cy = n % 5 == 0 ? 190 + int32_t(rng() % 20) : int32_t(rng() % 220) - 10;
    const int32_t reach = 1 + int32_t(rng() % (n % 3 ? 6 : 20));
    for (int i = 0; i < 4; ++i) {
        xs[i] = cx + int32_t(rng() % uint32_t(2 * reach + 1)) - reach;
        ys[i] = cy + int32_t(rng() % uint32_t(2 * reach + 1)) - reach;
    }
    return n % 2 ? 4 : 3;
}

// Polygons on the screen of every height up to past eight rows, touching columns 0 and 319 and
// the frame's last rows, concave and self-crossing ones among them: small ones are recorded all
// rows at once, the taller ones row by row.
int OnScreenPolygon(std::mt19937& rng, int n, int32_t* xs, int32_t* ys) {
    const int32_t h = n % 11, w = 1 + int32_t(rng() % (n % 4 ? 12u : 40u));
    const int32_t top = n % 7 == 0 ? 200 - h : int32_t(rng() % uint32_t(201 - h));
    const int32_t left = n % 5 == 0 ? 0 : n % 5 == 1 ? 319 - w : int32_t(rng() % uint32_t(320 - w));
    for (int i = 0; i < 4; ++i) {
        xs[i] = std::min(319, left + int32_t(rng() % uint32_t(w + 1)));
        ys[i] = std::min(199, top + int32_t(rng() % uint32_t(h + 1)));
    }
    return n % 2 ? 4 : 3;
}

// Polygons with every corner on the screen, of every height up to the whole screen's, corners on
// columns 0 and 319 and on rows 0 and 200 among them, and zero-area ones (corners on one line).
int TallOnScreenPolygon(std::mt19937& rng, int n, int32_t* xs, int32_t* ys) {
    const int32_t h = n % 201;
    const int32_t top = n % 3 == 0 ? 200 - h : n % 3 == 1 ? 0 : int32_t(rng() % uint32_t(201 - h));
    for (int i = 0; i < 4; ++i) {
        const uint32_t pick = rng() % 6;
        xs[i] = pick == 0 ? 0 : pick == 1 ? 319 : int32_t(rng() % 320);
        ys[i] = top + int32_t(rng() % uint32_t(h + 1));
    }
    if (n % 4 == 0) {  // the whole height from top to bottom
        ys[rng() % 4] = top;
        ys[rng() % 4] = top + h;
    }
    if (n % 9 == 0) {  // on one line: steps of (dx, dy) from a corner
        const int32_t dx = int32_t(rng() % 7) - 3, dy = int32_t(rng() % 4) * (n % 2 ? 1 : -1);
        const int32_t x0 = 9 + int32_t(rng() % 300), y0 = 9 + int32_t(rng() % 180);
        for (int i = 0; i < 4; ++i) xs[i] = x0 + dx * (i % 3), ys[i] = y0 + dy * (i % 3);
    }
    return n % 2 ? 4 : 3;
}

// Polygons reaching far off the screen, rows taller than the screen included.
int FarPolygon(std::mt19937& rng, int n, int32_t* xs, int32_t* ys) {
    const int32_t span = n % 3 == 0 ? 40000 : n % 3 == 1 ? 1500 : 400;
    for (int i = 0; i < 4; ++i) {
        xs[i] = int32_t(rng() % uint32_t(2 * span)) - span + 160;
        ys[i] = int32_t(rng() % uint32_t(2 * span)) - span + 100;
    }
    return n % 2 ? 3 : 4;
}

TEST(FastFlat, FillsEqualPlainFillOnRandomPolygons) {
    const PolygonFamily families[] = {
        {"small polygons", 31, 40000, 64, false, SmallPolygon},
        {"on-screen polygons of every height", 37, 60000, 16, false, OnScreenPolygon},
        {"on-screen polygons up to the screen's height", 41, 6000, 8, false, TallOnScreenPolygon},
        {"polygons far off the screen", 5, 3000, 1, true, FarPolygon},
    };
    // A lambda per family, so that a failing family does not stop the others.
    auto draw = [](const PolygonFamily& f) {
        GuardedFrame buf;
        std::vector<uint8_t> want(64000);
        std::mt19937 rng(f.seed);
        for (int n = 0; n < f.count; ++n) {
            int32_t xs[4], ys[4];
            const int corners = f.make(rng, n, xs, ys);
            const uint8_t colour = uint8_t(1 + n % 251);
            if (f.clear) {
                std::memset(buf.frame(), 0, 64000);
                std::memset(want.data(), 0, 64000);
            }
            if (corners == 4)
                AsmPolyF4(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], xs[3], ys[3], colour);
            else
                ASMPOLYF3(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], colour);
            fastref::FlatFill(xs, ys, corners, colour, want.data());
            if (n % f.check == f.check - 1) {
                ASSERT_EQ(0, std::memcmp(buf.frame(), want.data(), 64000)) << n;
            }
        }
        EXPECT_EQ(0, std::memcmp(buf.frame(), want.data(), 64000));
        EXPECT_TRUE(buf.guards_intact());
    };
    for (const PolygonFamily& f : families) {
        SCOPED_TRACE(f.what);
        draw(f);
    }
}

TEST(FastFlat, MaskTables) {
    const uint32_t head[4] = {0x00000000u, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu};
    const uint32_t tail[4] = {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(HEAD_MASK[i], head[i]);
        EXPECT_EQ(TAIL_MASK[i], tail[i]);
    }
}

// Worked shapes: top row and left column drawn, bottom row and right column not; a
// column-0 row drawn from column 0; column 319 never; off-screen quads draw nothing.
TEST(FastFlat, WorkedQuads) {
    struct Case {
        int32_t c[8];
        std::vector<int> want;
    };
    std::vector<int> diamond;
    for (int y = 11; y < 20; ++y) {
        const int h = y <= 15 ? y - 10 : 20 - y;
        for (int x = 15 - h; x < 15 + h; ++x) diamond.push_back(y * 320 + x);
    }
    const Case cases[] = {
        {{10, 10, 20, 10, 20, 15, 10, 15}, Box(10, 20, 10, 15)},
        {{15, 10, 20, 15, 15, 20, 10, 15}, diamond},
        {{0, 30, 40, 30, 40, 35, 0, 35}, Box(0, 40, 30, 35)},
        {{-30, 40, 25, 40, 25, 44, -30, 44}, Box(0, 25, 40, 44)},
        {{300, 50, 400, 50, 400, 53, 300, 53}, Box(300, 319, 50, 53)},
        {{-5000, 60, 5000, 60, 5000, 62, -5000, 62}, Box(0, 319, 60, 62)},
        {{-90, 10, -10, 10, -10, 40, -90, 40}, {}},
        {{330, 10, 900, 10, 900, 40, 330, 40}, {}},
        {{10, 70, 50, 70, 90, 70, 30, 70}, {}},
        {{10, -20, 20, -20, 20, 2, 10, 2}, Box(10, 20, 0, 2)},
        {{10, 195, 20, 195, 20, 260, 10, 260}, Box(10, 20, 195, 200)},
        {{10, -300, 14, -300, 14, 500, 10, 500}, Box(10, 14, 0, 200)},
        {{10, INT32_MIN, 14, INT32_MIN, 14, INT32_MAX, 10, INT32_MAX}, Box(10, 14, 0, 200)},
        {{-(1 << 30), 100, 1 << 30, 100, 1 << 30, 300, -(1 << 30), 300}, Box(0, 319, 100, 200)},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX}, Box(0, 319, 0, 200)},
    };
    for (const Case& c : cases) {
        GuardedFrame buf;
        AsmPolyF4(c.c[0], c.c[1], c.c[2], c.c[3], c.c[4], c.c[5], c.c[6], c.c[7], 0x105);
        std::vector<int> want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Lit(buf.frame()), want) << c.c[0] << "," << c.c[1] << " " << c.c[4] << "," << c.c[5];
        for (int p : Lit(buf.frame())) ASSERT_EQ(buf.frame()[p], 5);
    }
}

// Inside the screen the fast fill and the reference fill agree, except on rows where a
// column of 0 is recorded: the reference skips those, the fast fill draws them from 0.
TEST(FastFlat, EqualsReferenceFillInsideTheScreen) {
    GuardedFrame buf;
    std::vector<uint8_t> fast(64000);
    std::mt19937 rng(19);
    int zero_rows = 0;
    for (int n = 0; n < 4000; ++n) {
        const int32_t lo = n % 2 ? 1 : 0;
        int32_t c[8];
        for (int i = 0; i < 8; ++i) c[i] = i % 2 ? int32_t(rng() % 200) : lo + int32_t(rng() % uint32_t(320 - lo));
        // Small quads too, where rows with one column and corners on one row abound.
        for (int i = 2; i < 8 && n % 3 == 0; ++i) {
            const int32_t near = c[i % 2] + int32_t(rng() % 9) - 4;
            c[i] = i % 2 ? std::clamp(near, 0, 199) : std::clamp(near, lo, 319);
        }
        std::memset(buf.frame(), 0, 64000);
        AsmPolyF4(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 200);
        std::memcpy(fast.data(), buf.frame(), 64000);
        std::memset(buf.frame(), 0, 64000);
        PolyF4(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 200);
        for (int y = 0; y < 200; ++y) {
            const uint8_t* ref = buf.frame() + y * 320;
            const uint8_t* got = fast.data() + y * 320;
            if (std::memcmp(ref, got, 320) == 0) continue;
            // Only a row starting at column 0 may differ, and the reference leaves it empty.
            ASSERT_EQ(lo, 0) << n << " row " << y;
            ASSERT_EQ(got[0], 200) << n << " row " << y;
            ASSERT_TRUE(std::all_of(ref, ref + 320, [](uint8_t p) { return p == 0; })) << n << " row " << y;
            ++zero_rows;
        }
    }
    EXPECT_GT(zero_rows, 0);
}

TEST(FastFlat, TriangleMatchesItsQuadWithARepeatedCorner) {
    GuardedFrame buf;
    std::vector<uint8_t> quad(64000);
    std::mt19937 rng(3);
    for (int n = 0; n < 2000; ++n) {
        int32_t c[6];
        for (int32_t& v : c) v = int32_t(rng() % 700) - 200;
        std::memset(buf.frame(), 0, 64000);
        ASMPOLYF3(c[0], c[1], c[2], c[3], c[4], c[5], 9);
        std::memcpy(quad.data(), buf.frame(), 64000);
        std::memset(buf.frame(), 0, 64000);
        AsmPolyF4(c[0], c[1], c[2], c[3], c[4], c[5], c[4], c[5], 9);
        ASSERT_EQ(0, std::memcmp(quad.data(), buf.frame(), 64000)) << n;
    }
}

TEST(FastFlat, EdgeCrossingBothBorders) {
    SetClipRows(0, 20);
    ASMCLEAREDGEBUFF(21);
    ASMDRAWCLIPEDGE(-50, 0, 400, 20);
    for (int r = 0; r <= 20; ++r) {
        int want;
        if (r <= 2)
            want = 0;
        else if (r >= 16)
            want = 319;
        else
            want = ((r - 2) * 319 + 13) / 14;  // the x-major walk's first column on the row
        EXPECT_EQ(Packed_edges[2 * r].x, want) << "row " << r;
        EXPECT_EQ(Packed_edges[2 * r + 1].x, -1) << "row " << r;
    }
}

// The clipped walk jumps to the visible rows; it must record what the plain walk over every
// row records there, for edges of any size and direction.
TEST(FastFlat, ClippedEdgeEqualsPlainWalkOnVisibleRows) {
    std::mt19937_64 rng(11);
    auto coord = [&](int64_t span) { return int32_t(int64_t(rng() % uint64_t(2 * span + 1)) - span); };
    for (int n = 0; n < 4000; ++n) {
        const int64_t span = n % 4 == 0 ? 200000 : n % 4 == 1 ? 3000 : 600;
        const int32_t x0 = coord(span), y0 = coord(span), x1 = coord(span), y1 = coord(span);
        const int32_t first = int32_t(rng() % 200);
        const int32_t last = first + int32_t(rng() % uint64_t(200 - first));
        SetClipRows(first, last);
        ASMCLEAREDGEBUFF(200);
        ASMDRAWCLIPEDGE(x0, y0, x1, y1);
        fastref::Rows rows;
        rows.Reset(first, last - first + 1);
        fastref::ClipEdge(rows, x0, y0, x1, y1);
        for (int32_t r = 0; r <= last - first; ++r) {
            ASSERT_EQ(Packed_edges[2 * r].x, rows.left[size_t(r)])
                << x0 << "," << y0 << " " << x1 << "," << y1 << " band " << first << ".." << last << " row " << r;
            ASSERT_EQ(Packed_edges[2 * r + 1].x, rows.right[size_t(r)]);
        }
        for (int32_t r = last - first + 1; r < 200; ++r) ASSERT_EQ(Packed_edges[2 * r].x, -1);
    }
}

TEST(FastFlat, UnclippedEdgeEqualsPlainWalk) {
    std::mt19937 rng(13);
    for (int n = 0; n < 5000; ++n) {
        const int32_t x0 = int32_t(rng() % 320), y0 = int32_t(rng() % 200);
        const int32_t x1 = int32_t(rng() % 320), y1 = int32_t(rng() % 200);
        ASMCLEAREDGEBUFF(200);
        ASMDRAWEDGE(x0, y0, x1, y1);
        fastref::Rows rows;
        rows.Reset(0, 200);
        fastref::WalkEdge(rows, x0, y0, x1, y1);
        for (int r = 0; r < 200; ++r) {
            ASSERT_EQ(Packed_edges[2 * r].x, rows.left[size_t(r)]) << x0 << "," << y0 << " " << x1 << "," << y1;
            ASSERT_EQ(Packed_edges[2 * r + 1].x, rows.right[size_t(r)]);
        }
    }
}

TEST(FastFlat, SingleSpanExcludesItsRightEnd) {
    struct Case {
        int32_t y, x0, x1;
        int a, b;
    };
    const Case cases[] = {
        {5, 7, 7, 0, 0},   {5, 9, 7, 7, 9},   {6, 10, 11, 10, 11},       {7, 0, 320, 0, 320},
        {8, 3, 30, 3, 30}, {9, 31, 2, 2, 31}, {199, 300, 319, 300, 319},
    };
    for (const Case& c : cases) {
        GuardedFrame buf;
        ASMDRAWFRUN(c.y, c.x0, c.x1, 0x44);
        std::vector<int> want = Box(c.a, c.b, c.y, c.y + 1);
        EXPECT_EQ(Lit(buf.frame()), want) << c.y << " " << c.x0 << " " << c.x1;
    }
}

TEST(FastFlat, ClearEdgeBufferEmptiesExactlyItsRows) {
    const int32_t counts[] = {0, 1, 57, 200};
    for (int32_t count : counts) {
        for (int i = 0; i < 400; ++i) Packed_edges[i].x = 5;
        ASMCLEAREDGEBUFF(count);
        for (int r = 0; r < 200; ++r) {
            const int16_t want = r < count ? -1 : 5;
            ASSERT_EQ(Packed_edges[2 * r].x, want) << count;
            ASSERT_EQ(Packed_edges[2 * r + 1].x, want) << count;
        }
    }
}

}  // namespace
