// fastgt.cpp — the fast texel-plus-shade edge and span: 8.8 interpolation in 16-bit steps
// that take the shorter way around 0..255, and each pixel a texel plus the shade's upper
// four bits.
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fastpoly/edgewalk.h"
#include "engine/fastpoly/fastpoly.h"
#include "engine/system/system.h"

namespace {

// The step of one 8-bit quantity over n pixels or rows: its difference as a signed byte,
// so the walk goes the shorter way round, times 256, divided in 16 bits.
inline uint16_t Step(uint8_t start, uint8_t end, int32_t n) {
    const int32_t d = int8_t(uint8_t(end - start));
    return uint16_t(int16_t(int32_t(int16_t(d * 256)) / int32_t(int16_t(n))));
}

#if defined(__SSE2__)
// Eight pixels from lanes holding the accumulators of eight consecutive pixels (16-bit lanes
// wrap as the accumulators do), in the low 8 bytes; the texels are fetched one by one.
inline __m128i Pixels8(const uint8_t* page, __m128i vc, __m128i vu, __m128i vv) {
    const __m128i at = _mm_or_si128(_mm_and_si128(vv, _mm_set1_epi16(int16_t(0xFF00))), _mm_srli_epi16(vu, 8));
    const uint64_t texels =
        uint64_t(page[_mm_extract_epi16(at, 0)]) | uint64_t(page[_mm_extract_epi16(at, 1)]) << 8 |
        uint64_t(page[_mm_extract_epi16(at, 2)]) << 16 | uint64_t(page[_mm_extract_epi16(at, 3)]) << 24 |
        uint64_t(page[_mm_extract_epi16(at, 4)]) << 32 | uint64_t(page[_mm_extract_epi16(at, 5)]) << 40 |
        uint64_t(page[_mm_extract_epi16(at, 6)]) << 48 | uint64_t(page[_mm_extract_epi16(at, 7)]) << 56;
    const __m128i shade = _mm_and_si128(_mm_srli_epi16(vc, 8), _mm_set1_epi16(0xF0));
    return _mm_add_epi8(_mm_set_epi64x(0, int64_t(texels)), _mm_packus_epi16(shade, shade));
}

// Eight set bytes, then eight clear: the 8 bytes from kLead8 + 8 - n have the first n set.
constexpr uint8_t kLead8[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#ifndef GT_T
#define GT_T 6
#endif
#endif

// Shade, u and v of the edge being walked: start values, 16-bit steps, and the 8.8
// accumulators after k steps (the 16-bit sums wrap, so k * step modulo 2^16 is exact).
struct GTAttr {
    uint8_t c0, u0, v0, c1, u1, v1;
    uint16_t sc = 0, su = 0, sv = 0;
    void Begin(int64_t n) {
        sc = Step(c0, c1, int32_t(n));
        su = Step(u0, u1, int32_t(n));
        sv = Step(v0, v1, int32_t(n));
    }
    static uint8_t After(uint8_t start, uint16_t step, int64_t k) {
        return uint8_t(uint16_t((start << 8) + uint32_t(uint16_t(k)) * step) >> 8);
    }
    void Put(PACKED_GEDGE* e, int64_t k) const {
        e->col = After(c0, sc, k);
        e->u = After(u0, su, k);
        e->v = After(v0, sv, k);
    }
    void PutStart(PACKED_GEDGE* e) const {
        e->col = c0;
        e->u = u0;
        e->v = v0;
    }
};

}  // namespace

// Positions in 16 bits, rows as packed-row indices; records on rows outside the packed
// rows are dropped. The end points are exchanged also when x0 = x1, which changes the
// direction the attributes are interpolated in.
void ASMDRAWGTEDGE(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                   uint8_t c0, uint8_t c1) {
    int32_t ax = int16_t(x0), ay = int16_t(y0), bx = int16_t(x1), by = int16_t(y1);
    GTAttr attr{c0, uint8_t(u0), uint8_t(v0), c1, uint8_t(u1), uint8_t(v1)};
    if (ax >= bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
        std::swap(attr.c0, attr.c1);
        std::swap(attr.u0, attr.u1);
        std::swap(attr.v0, attr.v1);
    }
    edgewalk::Walk(ax, ay, bx, by, 0, 199, attr);
}

namespace {

// The span of ASMDRAWGTRUN from its ordered ends a < b on screen row `row`, any columns:
// pixels off the screen are skipped, their steps still taken.
[[gnu::noinline]] void ClippedGTRun(int32_t row, int32_t a, int32_t b, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1,
                                    uint8_t c0, uint8_t c1) {
    const int32_t length = b - a;
    const uint16_t sc = Step(c0, c1, length), su = Step(u0, u1, length), sv = Step(v0, v1, length);
    uint16_t ac = uint16_t(c0 << 8), au = uint16_t(u0 << 8), av = uint16_t(v0 << 8);
    const int32_t from = std::max(a, 0), to = std::min(b, 320);
    if (from >= to) return;
    const uint16_t k = uint16_t(from - a);
    ac = uint16_t(ac + uint32_t(k) * sc);
    au = uint16_t(au + uint32_t(k) * su);
    av = uint16_t(av + uint32_t(k) * sv);
    uint8_t* p = d_buffer + row * 320 + from;
    for (int32_t x = from; x < to; ++x) {
        const uint8_t texel = t_page[(av & 0xFF00) | (au >> 8)];
        *p++ = uint8_t(texel + ((ac >> 8) & 0xF0));
        ac = uint16_t(ac + sc);
        au = uint16_t(au + su);
        av = uint16_t(av + sv);
    }
}

}  // namespace

// Pixels x0 .. x1 - 1 of row y. Rows off the screen draw nothing and pixels off it are
// skipped, their steps still taken, so the visible ones keep their values.
void ASMDRAWGTRUN(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1, uint8_t c0,
                  uint8_t c1) {
    const int32_t a = int16_t(x0), b = int16_t(x1), row = int16_t(y);
    if (a >= b) {
        // Ends exchanged with their values, once.
        if (a != b) ASMDRAWGTRUN(y, x1, x0, u1, v1, u0, v0, c1, c0);
        return;
    }
    if (uint32_t(row) >= 200u) return;
    if ((a | (320 - b)) < 0) {
        ClippedGTRun(row, a, b, u0, v0, u1, v1, c0, c1);
        return;
    }
    // On the screen the length is 1..320, where the 16-bit division is the 32-bit one; the
    // accumulators run in 32 bits, whose bits 8..15 are those of the 16-bit sums.
    const int32_t n = b - a;
    const int32_t sc = (int8_t(uint8_t(c1 - c0)) * 256) / n, su = (int8_t(uint8_t(u1 - u0)) * 256) / n,
                  sv = (int8_t(uint8_t(v1 - v0)) * 256) / n;
    int32_t ac = c0 << 8, au = u0 << 8, av = v0 << 8;
    uint8_t* p = d_buffer + row * 320 + a;
    const uint8_t* page = t_page;
#if defined(__SSE2__)
    // Blocks of eight pixels, lane k holding the accumulators after k more steps. A span of
    // more than eight writes its last block whole and puts the 8 bytes after it back as they
    // were, where those lie in the frame; elsewhere it ends with the block that ends on its last
    // pixel, which rewrites what the block before wrote there with the same values. One of six to
    // eight pixels is one block whose bytes past the span are written back as they were, where
    // its 8 bytes lie in the frame. Shorter spans are quicker pixel by pixel (measured).
    if (n > 8 || (n >= 6 && row * 320 + a + 8 <= 64000)) {
        const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        const __m128i bc = _mm_set1_epi16(int16_t(sc)), bu = _mm_set1_epi16(int16_t(su)),
                      bv = _mm_set1_epi16(int16_t(sv));
        __m128i vc = _mm_add_epi16(_mm_set1_epi16(int16_t(ac)), _mm_mullo_epi16(lane, bc));
        __m128i vu = _mm_add_epi16(_mm_set1_epi16(int16_t(au)), _mm_mullo_epi16(lane, bu));
        __m128i vv = _mm_add_epi16(_mm_set1_epi16(int16_t(av)), _mm_mullo_epi16(lane, bv));
        if (n <= 8) {
            const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLead8 + 8 - n));
            const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            const __m128i px = Pixels8(page, vc, vu, vv);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p),
                             _mm_or_si128(_mm_and_si128(m, px), _mm_andnot_si128(m, old)));
            return;
        }
        const __m128i dc = _mm_slli_epi16(bc, 3), du = _mm_slli_epi16(bu, 3), dv = _mm_slli_epi16(bv, 3);
        if (row * 320 + b + 8 <= 64000) {
            uint8_t* const end = p + n;
            const __m128i after = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end));
            for (; p < end; p += 8) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), Pixels8(page, vc, vu, vv));
                vc = _mm_add_epi16(vc, dc);
                vu = _mm_add_epi16(vu, du);
                vv = _mm_add_epi16(vv, dv);
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(end), after);
            return;
        }
        uint8_t* const last = p + n - 8;
        for (; p < last; p += 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), Pixels8(page, vc, vu, vv));
            vc = _mm_add_epi16(vc, dc);
            vu = _mm_add_epi16(vu, du);
            vv = _mm_add_epi16(vv, dv);
        }
        // Back from p to the last block's first pixel.
        const __m128i back = _mm_set1_epi16(int16_t(p - last));
        vc = _mm_sub_epi16(vc, _mm_mullo_epi16(back, bc));
        vu = _mm_sub_epi16(vu, _mm_mullo_epi16(back, bu));
        vv = _mm_sub_epi16(vv, _mm_mullo_epi16(back, bv));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(last), Pixels8(page, vc, vu, vv));
        return;
    }
#endif
    // One pixel per step: short spans, and all of them where SSE2 is missing.
    for (int32_t x = 0; x < n; ++x, ac += sc, au += su, av += sv)
        p[x] = uint8_t(page[(av & 0xFF00) | (au >> 8 & 0xFF)] + ((ac >> 8) & 0xF0));
}
