// test_guard.cpp — no fill, line or span writes outside the frame buffer or the edge
// storage, whatever the corners: random polygons far off screen, behind-the-viewer
// projections and the full 32-bit range, with guard bytes checked around the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/fastpoly/fastpoly.h"
#include "engine/poly/poly.h"
#include "support/fast_reference.h"
#include "support/poly_frame.h"

namespace {

// Corner coordinates of every kind a caller can hand over.
struct Corners {
    std::mt19937_64 rng;
    explicit Corners(uint64_t seed) : rng(seed) {}
    int32_t Uniform(int64_t lo, int64_t hi) { return int32_t(lo + int64_t(rng() % uint64_t(hi - lo + 1))); }
    int32_t Next(bool column) {
        const int64_t centre = column ? 160 : 100;
        switch (rng() % 6) {
            case 0: return Uniform(-40, column ? 360 : 240);                // on or near the screen
            case 1: return int32_t(centre + Uniform(-3000, 3000));          // off the screen
            case 2: return Uniform(-(int64_t(1) << 22), int64_t(1) << 22);  // far off
            case 3: return int32_t(uint32_t(rng()));                        // anywhere in 32 bits
            case 4: return int32_t(rng() % 2 ? INT32_MAX - Uniform(0, 400) : INT32_MIN + Uniform(0, 400));
            default: {
                // A camera-space point projected as the batch transform does: the product
                // wraps in 32 bits and a point at or behind the viewer divides by small or
                // negative depths.
                const int32_t v = Uniform(-(int64_t(1) << 31) / 384, (int64_t(1) << 31) / 384);
                int32_t z = Uniform(-64, 64);
                if (z == 0) z = 1;
                return int32_t(uint32_t(int32_t(uint32_t(v) * 384u) / z) + uint32_t(centre));
            }
        }
    }
    uint8_t Byte() { return uint8_t(rng()); }
};

// The bytes of the edge storage past the packed rows, which the fast fills never use.
struct PackedTail {
    uint8_t* begin = reinterpret_cast<uint8_t*>(&edge_storage) + sizeof(PACKED_GEDGE) * 400;
    size_t size = sizeof(edge_storage) - sizeof(PACKED_GEDGE) * 400;
    PackedTail() { std::memset(begin, 0x5A, size); }
    bool Intact() const {
        for (size_t i = 0; i < size; ++i)
            if (begin[i] != 0x5A) return false;
        return true;
    }
};

// count fast fills of random polygons with 3 or 4 corners.
void FastFillsStayInside(int corners, uint64_t seed, int count) {
    GuardedFrame buf;
    PackedTail tail;
    Corners c(seed);
    for (int n = 0; n < count; ++n) {
        int32_t p[8];
        for (int i = 0; i < 2 * corners; ++i) p[i] = c.Next(i % 2 == 0);
        if (corners == 4)
            AsmPolyF4(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], c.Byte());
        else
            ASMPOLYF3(p[0], p[1], p[2], p[3], p[4], p[5], c.Byte());
        if (n % 4096 == 0) {
            ASSERT_TRUE(buf.guards_intact()) << n;
        }
    }
    EXPECT_TRUE(buf.guards_intact());
    EXPECT_TRUE(tail.Intact());
    EXPECT_GT(std::count_if(buf.frame(), buf.frame() + 64000, [](uint8_t p) { return p != 0; }), 60000);
    // The clipped right edge records column 319 and spans exclude their right end.
    for (int y = 0; y < 200; ++y) ASSERT_EQ(buf.frame()[y * 320 + 319], 0) << "row " << y;
}

TEST(Guard, FastQuadsStayInside) { FastFillsStayInside(4, 1, 300000); }

TEST(Guard, FastTrianglesStayInside) { FastFillsStayInside(3, 2, 300000); }

TEST(Guard, LinesStayInside) {
    GuardedFrame buf;
    Corners c(3);
    for (int n = 0; n < 1500000; ++n) {
        const int32_t x0 = c.Next(true), y0 = c.Next(false), x1 = c.Next(true), y1 = c.Next(false);
        DrawLine(x0, y0, x1, y1, c.Byte());
        if (n % 4096 == 0) {
            ASSERT_TRUE(buf.guards_intact()) << n;
        }
    }
    EXPECT_TRUE(buf.guards_intact());
}

TEST(Guard, ReferenceFillsStayInside) {
    GuardedFrame buf;
    fastref::AlignedPage page;
    Corners c(4);
    for (int i = 0; i < 65536; ++i) page.data()[i] = c.Byte();
    for (int n = 0; n < 300000; ++n) {
        int32_t p[8];
        for (int i = 0; i < 8; ++i) p[i] = c.Next(i % 2 == 0);
        const UVINFO uv{c.Byte(), c.Byte(), c.Byte(), c.Byte(), c.Byte(), c.Byte(), c.Byte(), c.Byte()};
        switch (n % 8) {
            case 0: PolyF4(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], c.Byte()); break;
            case 1:
                PolyG4(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], c.Byte(), c.Byte(), c.Byte(), c.Byte());
                break;
            case 2: PolyG3(p[0], p[1], p[2], p[3], p[4], p[5], c.Byte(), c.Byte(), c.Byte()); break;
            case 3: PolyFT4(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], &uv); break;
            case 4:
                PolyGT4(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], c.Byte(), c.Byte(), c.Byte(), c.Byte(), &uv);
                break;
            case 5: PolyFT3(p[0], p[1], p[2], p[3], p[4], p[5], &uv); break;
            case 6: PolyGT3(p[0], p[1], p[2], p[3], p[4], p[5], c.Byte(), c.Byte(), c.Byte(), &uv); break;
            default: {
                const int32_t z0 = c.Uniform(-3000, 3000), z1 = c.Uniform(-3000, 3000), z2 = c.Uniform(-3000, 3000),
                              z3 = c.Uniform(-3000, 3000);
                PolyFT4pc(p[0], p[1], z0, p[2], p[3], z1, p[4], p[5], z2, p[6], p[7], z3, &uv);
                break;
            }
        }
        if (n % 4096 == 0) {
            ASSERT_TRUE(buf.guards_intact()) << n;
        }
    }
    EXPECT_TRUE(buf.guards_intact());
}

// The packed-row helpers take any 32-bit arguments: rows off the packed rows and columns
// off the screen are dropped.
TEST(Guard, FastHelpersStayInside) {
    GuardedFrame buf;
    fastref::AlignedPage page;
    PackedTail tail;
    Corners c(5);
    for (int i = 0; i < 65536; ++i) page.data()[i] = c.Byte();
    for (int n = 0; n < 300000; ++n) {
        const bool near = n % 2 == 0;
        auto col = [&] { return near ? c.Uniform(0, 320) : c.Next(true); };
        auto row = [&] { return near ? c.Uniform(0, 199) : c.Next(false); };
        switch (n % 5) {
            case 0: ASMDRAWEDGE(col(), row(), col(), row()); break;
            case 1: ASMDRAWFRUN(row(), col(), col(), c.Byte()); break;
            case 2:
                ASMDRAWGTEDGE(col(), row(), col(), row(), c.Byte(), c.Byte(), c.Byte(), c.Byte(), c.Byte(), c.Byte());
                break;
            case 3:
                ASMDRAWGTRUN(row(), col(), col(), c.Byte(), c.Byte(), c.Byte(), c.Byte(), c.Byte(), c.Byte());
                break;
            default: ASMCLEAREDGEBUFF(near ? c.Uniform(0, 200) : c.Next(false)); break;
        }
        if (n % 4096 == 0) {
            ASSERT_TRUE(buf.guards_intact()) << n;
        }
    }
    EXPECT_TRUE(buf.guards_intact());
    EXPECT_TRUE(tail.Intact());
}

}  // namespace
