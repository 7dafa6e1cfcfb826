// test_fastgt.cpp — the fast texel-plus-shade edge and span, and the page copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/fastpoly/fastpoly.h"
#include "engine/poly/poly.h"
#include "support/fast_reference.h"
#include "support/poly_frame.h"

namespace {

// Checks the textured, shaded edge and span routines against plain step-by-step models, and the
// page copy against a direct index formula. Edges go through the global table Packed_edges, two
// entries per row with the left one at 2 * y and the right one at 2 * y + 1, so each edge test
// clears the table before drawing. The span and copy calls receive neither frame nor page, so a
// GuardedFrame and an AlignedPage are set up before them. Both sides get the same seeded random
// input, and their pictures or tables are then compared whole.
struct Rec {
    // An x of -1 marks an entry no edge has reached yet; record() relies on it to tell the first
    // hit on a row from later ones.
    int16_t x = -1;
    uint16_t col = 0;
    uint8_t u = 0, v = 0;
    bool operator==(const Rec&) const = default;
};

// The edge walk with its three 8.8 attributes, stepped through every row, written from the
// description alone, onto rows (400 entries): rows 0..199 kept.
void PlainGTEdge(std::vector<Rec>& rows, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0,
                 int32_t u1, int32_t v1, uint8_t c0, uint8_t c1) {
    int32_t s[3] = {c0, u0 & 255, v0 & 255}, e[3] = {c1, u1 & 255, v1 & 255};
    // The walk goes left to right. Equal x swaps as well, so a vertical edge is walked from its
    // second corner, which decides the end the truncated increments start from.
    if (x0 >= x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        for (int k = 0; k < 3; ++k) std::swap(s[k], e[k]);
    }
    const int32_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    const int32_t ax = dx, ay = std::abs(dy), step = dy < 0 ? -1 : 1;
    const int32_t n = ax > ay ? ax : ay;
    uint16_t acc[3], inc[3];
    for (int k = 0; k < 3; ++k) {
        // The difference is taken modulo 256 as a signed byte, which picks the shorter way round:
        // 10 to 250 gives 240, read as -16. A difference of exactly 128 becomes -128.
        const int d = int8_t(uint8_t(e[k] - s[k]));
        // The division truncates toward zero, so the last value can fall short of the end: 1 over
        // 3 steps gives 85, and three steps add 255 of the 256 needed.
        inc[k] = uint16_t(int16_t(d * 256 / n));
        acc[k] = uint16_t(s[k] * 256);
    }
    auto record = [&](int32_t y, int32_t x, bool start) {
        // Only the record is dropped; the walk goes on, so attributes are still right when the
        // edge comes back into the kept rows.
        if (y < 0 || y >= 200) return;
        Rec r;
        r.x = int16_t(x);
        r.col = start ? uint16_t(s[0]) : uint16_t(acc[0] >> 8);
        r.u = start ? uint8_t(s[1]) : uint8_t(acc[1] >> 8);
        r.v = start ? uint8_t(s[2]) : uint8_t(acc[2] >> 8);
        Rec& l = rows[size_t(2 * y)];
        Rec& rt = rows[size_t(2 * y + 1)];
        // The first hit on a row becomes its left entry, and a later one at another x its right
        // entry. A start record fills the right entry only while it is empty, whereas others
        // overwrite it.
        if (l.x == -1)
            l = r;
        else if (l.x != x && (!start || rt.x == -1))
            rt = r;
    };
    auto advance = [&] {
        for (int k = 0; k < 3; ++k) acc[k] = uint16_t(acc[k] + inc[k]);
    };
    int32_t x = x0, y = y0, error = 0;
    // A flatter edge records its start and then just the column where each new row is entered.
    // With ax 4 and ay 2 from (0, 0) that is x 0, 2 and 4 on rows 0, 1 and 2.
    if (ax > ay) {
        record(y, x, true);
        for (int32_t t = 0; t < ax; ++t) {
            error += ay;
            // Stepping before the record gives the new row the attributes of the column it is
            // entered at.
            advance();
            ++x;
            if (error >= ax) {
                error -= ax;
                y += step;
                record(y, x, false);
            }
        }
    } else {
        // A steep or diagonal edge records every row, both ends included, hence ay + 1 passes.
        for (int32_t i = 0; i <= ay; ++i) {
            record(y, x, false);
            y += step;
            if (ax == ay) {
                ++x;
            } else {
                error += ax;
                if (error >= ay) {
                    error -= ay;
                    ++x;
                }
            }
            advance();
        }
    }
}

std::vector<Rec> Recorded() {
    std::vector<Rec> rows(400);
    for (size_t i = 0; i < 400; ++i) {
        rows[i].x = Packed_edges[i].x;
        // Empty entries keep the default attributes, so whatever the table holds beside an x of -1
        // cannot affect the comparison.
        if (rows[i].x == -1) continue;
        rows[i].col = Packed_edges[i].col;
        rows[i].u = Packed_edges[i].u;
        rows[i].v = Packed_edges[i].v;
    }
    return rows;
}

TEST(FastGT, SpanIsTexelPlusUpperShadeBits) {
    struct Case {
        uint8_t texel, shade, want;
    };
    // Only the shade's upper four bits are added, and the sum wraps at 256: 250 + 0x20 is 282,
    // stored as 26.
    const Case cases[] = {{5, 0x37, 0x35}, {250, 0x20, 26}, {0, 0xFF, 0xF0}, {17, 0x0F, 17}, {255, 0x10, 15}};
    for (const Case& c : cases) {
        GuardedFrame buf;
        fastref::AlignedPage page;
        // The page is indexed v * 256 + u; equal u and v at both ends make the whole span read
        // this one texel.
        page.data()[7 * 256 + 9] = c.texel;
        ASMDRAWGTRUN(20, 30, 34, 9, 7, 9, 7, c.shade, c.shade);
        for (int x = 0; x < 320; ++x) {
            const uint8_t want = (x >= 30 && x < 34) ? c.want : 0;
            ASSERT_EQ(buf.frame()[20 * 320 + x], want) << int(c.texel) << "+" << int(c.shade) << " x " << x;
        }
    }
}

TEST(FastGT, SpanExcludesItsRightEndAndEmptyWhenEndsMeet) {
    GuardedFrame buf;
    fastref::AlignedPage page;
    std::memset(page.data(), 1, 65536);
    ASMDRAWGTRUN(3, 50, 50, 0, 0, 0, 0, 0, 0);
    ASMDRAWGTRUN(4, 60, 55, 0, 0, 0, 0, 0, 0);
    ASMDRAWGTRUN(5, 10, 11, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 64000; ++i) {
        const int y = i / 320, x = i % 320;
        const bool lit = (y == 4 && x >= 55 && x < 60) || (y == 5 && x == 10);
        ASSERT_EQ(buf.frame()[i], lit ? 1 : 0) << x << "," << y;
    }
}

// u from 10 to 250 over 16 rows goes the short way: down by one per row through 0 to 250.
TEST(FastGT, EdgeTakesTheShorterWayRound) {
    ASMCLEAREDGEBUFF(200);
    // Walked from row 36 upwards, u starts at 250 and gains one per row, passing 255 to 0 and
    // reaching 10 at row 20.
    ASMDRAWGTEDGE(40, 20, 40, 36, 10, 100, 250, 100, 0, 0);
    for (int i = 0; i <= 16; ++i) {
        EXPECT_EQ(Packed_edges[2 * (20 + i)].x, 40);
        EXPECT_EQ(Packed_edges[2 * (20 + i)].u, uint8_t(10 - i)) << "row " << i;
        EXPECT_EQ(Packed_edges[2 * (20 + i)].v, 100);
    }
    EXPECT_EQ(Packed_edges[2 * 36].u, 250);
}

TEST(FastGT, EdgeEqualsPlainWalkOnRandomEdges) {
    std::mt19937 rng(21);
    for (int n = 0; n < 6000; ++n) {
        // Some edges reach above and below the packed rows, whose records are dropped.
        const int32_t lo = n % 3 == 0 ? -150 : 0, hi = n % 3 == 0 ? 350 : 200;
        const int32_t x0 = int32_t(rng() % 320), x1 = int32_t(rng() % 320);
        const int32_t y0 = lo + int32_t(rng() % uint32_t(hi - lo)), y1 = lo + int32_t(rng() % uint32_t(hi - lo));
        const int32_t u0 = int32_t(rng() % 256), v0 = int32_t(rng() % 256), u1 = int32_t(rng() % 256),
                      v1 = int32_t(rng() % 256);
        const uint8_t c0 = uint8_t(rng()), c1 = uint8_t(rng());
        // Another edge over the same rows first, so right entries and the stricter start
        // rule of x-major edges come into play.
        ASMCLEAREDGEBUFF(200);
        ASMDRAWGTEDGE(x1, y0, x0, y1, v0, u0, u1, v1, c1, c0);
        ASMDRAWGTEDGE(x0, y0, x1, y1, u0, v0, u1, v1, c0, c1);
        std::vector<Rec> want(400);
        PlainGTEdge(want, x1, y0, x0, y1, v0, u0, u1, v1, c1, c0);
        PlainGTEdge(want, x0, y0, x1, y1, u0, v0, u1, v1, c0, c1);
        ASSERT_EQ(Recorded(), want) << x0 << "," << y0 << " " << x1 << "," << y1 << " n " << n;
    }
}

// The span stepped pixel by pixel over its whole length, pixels off the screen not written.
void PlainGTRun(uint8_t* frame, const uint8_t* page, int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0,
                uint8_t u1, uint8_t v1, uint8_t c0, uint8_t c1) {
    // Besides drawing nothing, this keeps len from being zero in the division below.
    if (x0 == x1) return;
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(u0, u1);
        std::swap(v0, v1);
        std::swap(c0, c1);
    }
    const int32_t len = x1 - x0;
    auto step = [&](uint8_t a, uint8_t b) { return uint16_t(int16_t(int8_t(uint8_t(b - a)) * 256 / len)); };
    const uint16_t sc = step(c0, c1), su = step(u0, u1), sv = step(v0, v1);
    uint16_t ac = uint16_t(c0 * 256), au = uint16_t(u0 * 256), av = uint16_t(v0 * 256);
    // Off-screen pixels still advance the attributes, so a span from x0 = -10 reaches column 0
    // after ten steps.
    for (int32_t x = x0; x < x1; ++x) {
        const uint8_t texel = page[(av >> 8) * 256 + (au >> 8)];
        if (y >= 0 && y < 200 && x >= 0 && x < 320) frame[y * 320 + x] = uint8_t(texel + ((ac >> 8) & 0xF0));
        ac = uint16_t(ac + sc);
        au = uint16_t(au + su);
        av = uint16_t(av + sv);
    }
}

TEST(FastGT, SpanEqualsPlainSpanOnRandomSpans) {
    GuardedFrame buf;
    fastref::AlignedPage page;
    std::vector<uint8_t> want(64000, 0);
    std::mt19937 rng(8);
    for (int i = 0; i < 65536; ++i) page.data()[i] = uint8_t(rng());
    for (int n = 0; n < 20000; ++n) {
        const bool far = n % 4 == 0;
        const int32_t y = far ? int32_t(rng() % 240) - 20 : int32_t(rng() % 200);
        // 320 is a valid end here because the right end is excluded.
        const int32_t x0 = far ? int32_t(rng() % 600) - 140 : int32_t(rng() % 321);
        const int32_t x1 = far ? int32_t(rng() % 600) - 140 : int32_t(rng() % 321);
        const uint8_t a[6] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()),
                              uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        ASMDRAWGTRUN(y, x0, x1, a[0], a[1], a[2], a[3], a[4], a[5]);
        PlainGTRun(want.data(), page.data(), y, x0, x1, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
    EXPECT_EQ(0, std::memcmp(buf.frame(), want.data(), 64000));
    EXPECT_TRUE(buf.guards_intact());
}

// Every short and block length at the rows' ends and the frame's last bytes, in both
// directions: the pixel-by-pixel, masked-block and overlapped-block forms meet here.
TEST(FastGT, SpanEqualsPlainSpanAtEveryLengthNearTheEnds) {
    GuardedFrame buf;
    fastref::AlignedPage page;
    std::vector<uint8_t> want(64000);
    std::mt19937 rng(12);
    for (int i = 0; i < 65536; ++i) page.data()[i] = uint8_t(rng());
    for (int i = 0; i < 64000; ++i) buf.frame()[i] = want[i] = uint8_t(rng());
    for (int32_t y : {0, 1, 100, 198, 199})
        for (int32_t len = 1; len <= 40; ++len)
            for (int32_t a : {0, 1, 3, 150, 280 - len, 320 - len, 319 - len, 312 - len}) {
                if (a < 0) continue;
                const uint8_t v[6] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()),
                                      uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
                // Odd sums pass the ends right to left: a 3 and len 4 call with 7 and 3, still
                // covering columns 3 to 6.
                const bool reverse = (len + a) % 2 != 0;
                const int32_t x0 = reverse ? a + len : a, x1 = reverse ? a : a + len;
                ASMDRAWGTRUN(y, x0, x1, v[0], v[1], v[2], v[3], v[4], v[5]);
                PlainGTRun(want.data(), page.data(), y, x0, x1, v[0], v[1], v[2], v[3], v[4], v[5]);
                ASSERT_EQ(0, std::memcmp(buf.frame(), want.data(), 64000)) << y << " " << x0 << " " << x1;
            }
    EXPECT_TRUE(buf.guards_intact());
}

TEST(FastGT, PageCopyShowsTheTopRowsCentred) {
    GuardedFrame buf;
    fastref::AlignedPage page;
    // The i >> 8 term tells rows apart; i * 7 alone repeats every 256 bytes, so a wrong source row
    // would look the same.
    for (int i = 0; i < 65536; ++i) page.data()[i] = uint8_t(i * 7 + (i >> 8));
    // The fill value shows that the 32 columns on either side of the 256-wide page are left
    // untouched.
    std::memset(buf.frame(), 0xEE, 64000);
    ASMDRAWBUMPMAP();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t want = (x >= 32 && x < 288) ? page.data()[y * 256 + x - 32] : 0xEE;
            ASSERT_EQ(buf.frame()[y * 320 + x], want) << x << "," << y;
        }
}

}  // namespace
