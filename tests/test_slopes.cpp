// test_slopes.cpp — the bump-lit span's slope table and its pixel kernels: every kernel the build
// and the processor have against the plain one, and through DrawGTRun against the plain span;
// the table built again when the page's version or address changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/fastpoly/slopes.h"
#include "engine/poly/poly.h"
#include "engine/poly/poly_internal.h"
#include "engine/system/system.h"
#include "support/poly_frame.h"

namespace {

struct Kernel {
    const char* name;
    SLOPE_PIXELS pixels;
};

std::vector<Kernel> Kernels() {
    std::vector<Kernel> k = {{"plain", SlopePixelsPlain}};
    if (slope_pixels_sse2) k.push_back({"sse2", slope_pixels_sse2});
#if defined(__x86_64__) || defined(__i386__)
    const bool avx2 = slope_pixels_avx2 && __builtin_cpu_supports("avx2");
    if (avx2) k.push_back({"avx2", slope_pixels_avx2});
#endif
#if defined(__SSE2__)
    // The forms that take the span's lanes, through the same arguments.
    if (slope_row_sse2)
        k.push_back({"sse2 lanes", [](uint8_t* p, int32_t count, const int16_t* slope, uint16_t u, uint16_t v,
                                      uint16_t c, uint16_t su, uint16_t sv, uint16_t sc, bool room) {
                         slope_row_sse2(p, count, slope,
                                        _mm_setr_epi16(int16_t(u), int16_t(v), int16_t(c), 0, 0, 0, 0, 0),
                                        _mm_setr_epi16(int16_t(su), int16_t(sv), int16_t(sc), 0, 0, 0, 0, 0), room);
                     }});
#if defined(__x86_64__) || defined(__i386__)
    if (avx2 && slope_row_avx2)
        k.push_back({"avx2 lanes", [](uint8_t* p, int32_t count, const int16_t* slope, uint16_t u, uint16_t v,
                                      uint16_t c, uint16_t su, uint16_t sv, uint16_t sc, bool room) {
                         slope_row_avx2(p, count, slope,
                                        _mm_setr_epi16(int16_t(u), int16_t(v), int16_t(c), 0, 0, 0, 0, 0),
                                        _mm_setr_epi16(int16_t(su), int16_t(sv), int16_t(sc), 0, 0, 0, 0, 0), room);
                     }});
#endif
#endif
    return k;
}

// DrawGTRun's kernel for as long as it lives.
struct KernelChoice {
    SLOPE_PIXELS saved = slope_pixels;
    explicit KernelChoice(SLOPE_PIXELS k) { slope_pixels = k; }
    ~KernelChoice() { slope_pixels = saved; }
};

// Spans of every length up to 80 over a table of every slope the page can give, accumulators
// and steps anywhere in 16 bits (so offsets and shades wrap): each kernel writes what the plain
// one writes and nothing else, with room after the span and without.
TEST(SlopeKernels, MatchPlainOverRandomSpans) {
    std::mt19937 rng(181);
    std::vector<int16_t> table(65537);
    for (int16_t& s : table) s = int16_t(int32_t(rng() % 1021) - 510);
    for (const Kernel& k : Kernels()) {
        for (int32_t i = 0; i < 20000; ++i) {
            const int32_t count = 1 + int32_t(rng() % 80);
            const bool room = rng() & 1;
            const uint16_t u = uint16_t(rng()), v = uint16_t(rng()), c = uint16_t(rng());
            const uint16_t su = uint16_t(rng()), sv = uint16_t(rng()), sc = uint16_t(rng());
            std::vector<uint8_t> fast(96 + 16), plain(96 + 16);
            for (size_t b = 0; b < fast.size(); ++b) fast[b] = plain[b] = uint8_t(rng());
            k.pixels(fast.data() + 8, count, table.data(), u, v, c, su, sv, sc, room);
            SlopePixelsPlain(plain.data() + 8, count, table.data(), u, v, c, su, sv, sc, false);
            ASSERT_EQ(fast, plain) << k.name << " span " << i << " count " << count << " room " << room;
        }
    }
}

// Every length from 1 to 70 at each of the 16 alignments, in a buffer that ends 7 bytes past the
// span (room) or right at its end (no room, as at the frame's end: under the sanitizers a byte
// read or written past it fails the run); accumulators and steps anywhere in 16 bits. The bytes
// around the span stay as they were.
TEST(SlopeKernels, MatchPlainAtEveryLengthAndAlignment) {
    std::mt19937 rng(187);
    std::vector<int16_t> table(65537);
    for (int16_t& s : table) s = int16_t(int32_t(rng() % 1021) - 510);
    for (const Kernel& k : Kernels()) {
        for (int32_t count = 1; count <= 70; ++count) {
            for (int32_t align = 0; align < 16; ++align) {
                for (const bool room : {false, true}) {
                    for (int32_t rep = 0; rep < 4; ++rep) {
                        const uint16_t u = uint16_t(rng()), v = uint16_t(rng()), c = uint16_t(rng());
                        const uint16_t su = uint16_t(rng()), sv = uint16_t(rng()), sc = uint16_t(rng());
                        const size_t size = size_t(16 + align + count + (room ? 7 : 0));
                        std::vector<uint8_t> fast(size), plain(size);
                        for (size_t b = 0; b < size; ++b) fast[b] = plain[b] = uint8_t(rng());
                        k.pixels(fast.data() + 16 + align, count, table.data(), u, v, c, su, sv, sc, room);
                        SlopePixelsPlain(plain.data() + 16 + align, count, table.data(), u, v, c, su, sv, sc, false);
                        ASSERT_EQ(fast, plain)
                            << k.name << " count " << count << " align " << align << " room " << room;
                    }
                }
            }
        }
    }
}

// Random spans over random pages drawn through the slope table with each kernel: every pixel
// matches the plain span's. Corners 0 and 255 on both axes put the texel offset near 0 and
// 65535, where the neighbour reads wrap; every shade from 0 to 255 is taken at a span's ends;
// every fourth span lies on the frame's last row, where the kernels have no room past it.
TEST(SlopeKernels, BumpSpanMatchesPlainSpan) {
    std::mt19937 rng(91);
    TexturePage page;
    const uint8_t edges[] = {0, 1, 254, 255};
    auto coord = [&]() { return rng() % 3 == 0 ? edges[rng() % 4] : uint8_t(rng()); };
    for (const Kernel& k : Kernels()) {
        KernelChoice choice(k.pixels);
        GuardedFrame fast, plain;
        for (int32_t round = 0; round < 2; round++) {
            for (uint8_t& t : page.page) t = uint8_t(rng());
            t_page_version++;
            PrepareSlopes();
            for (int32_t i = 0; i < 5000; i++) {
                const int32_t y = i % 4 == 0 ? 199 : int32_t(rng() % 210) - 5;
                const int32_t x0 = int32_t(rng() % 400) - 40, x1 = int32_t(rng() % 400) - 40;
                const uint8_t u0 = coord(), v0 = coord(), u1 = coord(), v1 = coord();
                const uint8_t c0 = uint8_t(i % 256), c1 = uint8_t(rng());
                fast.select();
                DrawGTRun(y, x0, x1, u0, v0, u1, v1, c0, c1);
                plain.select();
                DrawGTRunPlain(y, x0, x1, u0, v0, u1, v1, c0, c1);
                ASSERT_TRUE(std::equal(fast.pixels(), fast.pixels() + 64000, plain.pixels()))
                    << k.name << " round " << round << " span " << i << ": y " << y << " x " << x0 << ".." << x1
                    << " uv " << int(u0) << "," << int(v0) << " -> " << int(u1) << "," << int(v1);
            }
            ReleaseSlopes();
        }
        EXPECT_TRUE(fast.guards_intact()) << k.name;
    }
}

// One span over a page of random texels, through the table.
std::vector<uint8_t> SpanThroughTable() {
    GuardedFrame f;
    PrepareSlopes();
    DrawGTRun(50, 10, 300, 0, 0, 255, 255, 0, 255);
    ReleaseSlopes();
    return std::vector<uint8_t>(f.pixels() + 50 * 320, f.pixels() + 51 * 320);
}

std::vector<uint8_t> SpanFromPage() {
    GuardedFrame f;
    DrawGTRunPlain(50, 10, 300, 0, 0, 255, 255, 0, 255);
    return std::vector<uint8_t>(f.pixels() + 50 * 320, f.pixels() + 51 * 320);
}

// A page written again and its version moved: the table follows it; so it does for another
// page put in its place.
TEST(SlopeTable, FollowsThePageVersionAndAddress) {
    std::mt19937 rng(183);
    TexturePage page;
    for (uint8_t& t : page.page) t = uint8_t(rng());
    t_page_version++;
    EXPECT_EQ(SpanThroughTable(), SpanFromPage());
    for (uint8_t& t : page.page) t = uint8_t(rng());
    t_page_version++;
    EXPECT_EQ(SpanThroughTable(), SpanFromPage());
    TexturePage other;
    for (uint8_t& t : other.page) t = uint8_t(rng());
    EXPECT_EQ(SpanThroughTable(), SpanFromPage());
}

}  // namespace
