// texture.cpp — the affine textured fill: DrawTEdge, DrawTRun and PolyFT4.
#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fastpoly/quadfill.h"
#include "engine/poly/poly_internal.h"
#include "engine/poly/walk.h"
#include "engine/system/system.h"

// The span's step, the same quotient as LerpStep in a 32-bit division: a span length and an
// edge's step count both fit, and only a length of -1 (a direct call's wrapped span) would
// overflow it, so that one negates in wrapping arithmetic instead.
static inline int32_t TStep(int32_t s, int32_t e, int64_t n) {
    const int32_t d = int32_t((uint32_t(e) - uint32_t(s)) << 8);
    if (n == -1) return int32_t(0u - uint32_t(d));
    if (n < INT32_MIN || n > INT32_MAX) return LerpStep(s, e, n);
    return d / int32_t(n);
}

// The edge walk; Fast picks the 32-bit division of the steps over the 64-bit one.
template <bool Fast>
static inline void TEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1,
                         int32_t v1) {
    EDGE_WALK e;
    if (!EdgeOpen(e, x0, y0, x1, y1, u0, u1, v0, v1)) return;
    const int32_t us = Fast ? TStep(u0, u1, e.n) : LerpStep(u0, u1, e.n);
    const int32_t vs = Fast ? TStep(v0, v1, e.n) : LerpStep(v0, v1, e.n);
    EdgeWalk(e, [&](GEDGE& g, uint64_t k, bool start) {
        g.u = start ? u0 : Lerp16(uint32_t(u0), us, k);
        g.v = start ? v0 : Lerp16(uint32_t(v0), vs, k);
    });
}

void DrawTEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
    TEdge<true>(x0, y0, x1, y1, u0, v0, u1, v1);
}

// The edge as first written, its steps divided in 64 bits, kept to test the fast form against.
void DrawTEdgePlain(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
    TEdge<false>(x0, y0, x1, y1, u0, v0, u1, v1);
}

// The span's texels from its accumulators at the first visible column: count pixels.
static inline void TStepPixels(uint8_t* p, int32_t count, const uint8_t* src, uint16_t ua, uint16_t va, int32_t us,
                               int32_t vs) {
    for (int32_t x = 0; x < count; x++) {
        // Row in the high byte of the offset, column in the low byte.
        p[x] = src[(va & 0xFF00) | (ua >> 8)];
        ua = uint16_t(ua + us);
        va = uint16_t(va + vs);
    }
}

void TPixelsPlain(uint8_t* p, int32_t count, const uint8_t* src, uint16_t ua, uint16_t va, int32_t us, int32_t vs) {
    TStepPixels(p, count, src, ua, va, us, vs);
}

// Eight 16-bit lanes; lane arithmetic wraps at 16 bits exactly as the accumulators do.
typedef uint16_t LANES16 __attribute__((vector_size(16)));

// Eight pixels at a time: lane i holds the accumulators after i steps, and each block adds
// eight steps to every lane, so the offsets come out many at once and only the texel loads
// stay one by one. Short spans step, as the block set-up would cost them more.
static inline void TBlockPixels(uint8_t* p, int32_t count, const uint8_t* src, uint16_t ua, uint16_t va, int32_t us,
                                int32_t vs) {
    if (count < 16) return TStepPixels(p, count, src, ua, va, us, vs);
    const uint16_t su = uint16_t(us), sv = uint16_t(vs);
    const LANES16 iota = {0, 1, 2, 3, 4, 5, 6, 7};
    LANES16 u = ua + iota * su, v = va + iota * sv;
    const LANES16 bu = LANES16{} + uint16_t(su * 8u), bv = LANES16{} + uint16_t(sv * 8u);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const LANES16 off = (v & 0xFF00) | (u >> 8);
        for (int32_t i = 0; i < 8; i++) p[x + i] = src[off[i]];
        u += bu;
        v += bv;
    }
    TStepPixels(p + x, count - x, src, u[0], v[0], us, vs);
}

// Eight texels at a time, the last block written whole and the 8 bytes after the span put back as
// they were, so that no exit inside a block depends on the span's length. Needs the 8 bytes after
// the span to lie in the frame; the texel reads stay in the 64 KB source whatever the lanes hold.
static inline void TMaskedBlocks(uint8_t* p, int32_t count, const uint8_t* src, LANES16 u, LANES16 v, LANES16 bu,
                                 LANES16 bv) {
    uint8_t after[8];
    std::memcpy(after, p + count, 8);
    uint8_t* const end = p + count;
    for (uint8_t* q = p; q < end; q += 8) {
        const LANES16 off = (v & 0xFF00) | (u >> 8);
        for (int32_t i = 0; i < 8; i++) q[i] = src[off[i]];
        u += bu;
        v += bv;
    }
    std::memcpy(end, after, 8);
}

// The same from the accumulators and steps: lane i of the first block is after i steps.
static inline void TMaskedPixels(uint8_t* p, int32_t count, const uint8_t* src, uint16_t ua, uint16_t va, int32_t us,
                                 int32_t vs) {
    if (count <= 0) return;
    const uint16_t su = uint16_t(us), sv = uint16_t(vs);
    const LANES16 iota = {0, 1, 2, 3, 4, 5, 6, 7};
    TMaskedBlocks(p, count, src, ua + iota * su, va + iota * sv, LANES16{} + uint16_t(su * 8u),
                  LANES16{} + uint16_t(sv * 8u));
}

void TPixelsMasked(uint8_t* p, int32_t count, const uint8_t* src, uint16_t ua, uint16_t va, int32_t us, int32_t vs) {
    TMaskedPixels(p, count, src, ua, va, us, vs);
}

void TPixels(uint8_t* p, int32_t count, const uint8_t* src, uint16_t ua, uint16_t va, int32_t us, int32_t vs) {
    TBlockPixels(p, count, src, ua, va, us, vs);
}

// The span; Fast picks the 32-bit division and the eight-pixel blocks over stepping each
// pixel with the division in 64 bits.
template <bool Fast>
static inline void TRun(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1) {
    if (x0 == x1) return;
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    SPAN sp;
    if (!SpanOpen(sp, y, x0, x1)) return;
    int32_t us, vs;
    if (Fast) {
        us = sp.length != 0 ? TStep(u0, u1, sp.length) : 0;
        vs = sp.length != 0 ? TStep(v0, v1, sp.length) : 0;
    } else {
        us = SpanStep(sp, u0, u1);
        vs = SpanStep(sp, v0, v1);
    }
    uint8_t* p = d_buffer + y * 320 + sp.a;
    const int32_t count = sp.b - sp.a + 1;
    const uint8_t* src = phong_shade ? BumpOverlay : t_page;
    const uint16_t ua = uint16_t(SpanStart(sp, u0, us)), va = uint16_t(SpanStart(sp, v0, vs));
    if (Fast)
        TBlockPixels(p, count, src, ua, va, us, vs);
    else
        TStepPixels(p, count, src, ua, va, us, vs);
}

void DrawTRun(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1) {
    TRun<true>(y, x0, x1, u0, v0, u1, v1);
}

// The span as first written, kept to test the fast form against.
void DrawTRunPlain(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1) {
    TRun<false>(y, x0, x1, u0, v0, u1, v1);
}

#if defined(__SSE2__)
// TMaskedBlocks from a row's lanes (u in lane 0, v in lane 1 of start and of steps): the
// accumulators as (u, v) pairs, four pixels a register, so that one shuffle spreads each of start
// and steps, and a block's texel offsets (the row in the high byte, the column in the low) come
// out of one pack of the pairs' high bytes.
static inline void TRowBlocks(uint8_t* p, int32_t count, const uint8_t* src, __m128i start, __m128i steps) {
    const __m128i step = _mm_shuffle_epi32(steps, 0);
    __m128i lo =
        _mm_add_epi16(_mm_shuffle_epi32(start, 0), _mm_mullo_epi16(step, _mm_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3)));
    __m128i hi = _mm_add_epi16(lo, _mm_slli_epi16(step, 2));
    const __m128i block = _mm_slli_epi16(step, 3);
    uint8_t after[8];
    std::memcpy(after, p + count, 8);
    uint8_t* const end = p + count;
    for (uint8_t* q = p; q < end; q += 8) {
        const __m128i off = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
        q[0] = src[_mm_extract_epi16(off, 0)];
        q[1] = src[_mm_extract_epi16(off, 1)];
        q[2] = src[_mm_extract_epi16(off, 2)];
        q[3] = src[_mm_extract_epi16(off, 3)];
        q[4] = src[_mm_extract_epi16(off, 4)];
        q[5] = src[_mm_extract_epi16(off, 5)];
        q[6] = src[_mm_extract_epi16(off, 6)];
        q[7] = src[_mm_extract_epi16(off, 7)];
        lo = _mm_add_epi16(lo, block);
        hi = _mm_add_epi16(hi, block);
    }
    std::memcpy(end, after, 8);
}
#endif

// One row of the fast form: DrawTRun's span between the row's entries, for columns known to lie in
// -kReach..kReach. Lane 0 holds u, lane 1 v.
static inline void TRow(int32_t y, const quadfill::ROW_SPAN& s, const uint8_t* src) {
    using quadfill::Lane;
    uint8_t* p = d_buffer + y * 320 + s.a;
    const int32_t count = s.b - s.a + 1;
    const bool room = y < 199 || s.b + 8 <= 319;  // the 8 bytes after the span lie in the frame
#if defined(__SSE2__)
    if (room) {
        TRowBlocks(p, count, src, s.start, s.steps);
        return;
    }
#endif
    const uint16_t ua = Lane<0>(s.start), va = Lane<1>(s.start);
    const int16_t us = int16_t(Lane<0>(s.steps)), vs = int16_t(Lane<1>(s.steps));
    if (room)
        TMaskedPixels(p, count, src, ua, va, us, vs);
    else
        TBlockPixels(p, count, src, ua, va, us, vs);
}

// The fill by the plain walk.
static void PolyFTPlain(const int32_t* x, const int32_t* y, const UVINFO& t) {
    FillPolygon<4>(
        y,
        [&](int32_t i, int32_t j) {
            DrawTEdge(x[i], y[i], x[j], y[j], CornerU(t, i), CornerV(t, i), CornerU(t, j), CornerV(t, j));
        },
        [&](int32_t row, const GEDGE& l, const GEDGE& r) {
            DrawTRun(row, l.x, r.x, uint8_t(l.u), uint8_t(l.v), uint8_t(r.u), uint8_t(r.v));
        });
}

static void PolyFT(const int32_t* x, const int32_t* y, const UVINFO& t) {
    quadfill::LANES4 attr[4];
    for (int32_t i = 0; i < 4; i++) attr[i] = quadfill::Lanes(uint16_t(CornerU(t, i)), uint16_t(CornerV(t, i)));
    // The source is read once for the polygon: nothing changes it while one is drawn.
    const uint8_t* src = phong_shade ? BumpOverlay : t_page;
    if (!quadfill::FillSpans<4, 2>(x, y, attr, [src](int32_t row, const quadfill::ROW_SPAN& s) { TRow(row, s, src); }))
        PolyFTPlain(x, y, t);
}

void PolyFT4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
             const UVINFO* uvinfo) {
    const int32_t x[4] = {x0, x1, x2, x3}, y[4] = {y0, y1, y2, y3};
    PolyFT(x, y, *uvinfo);
}

// The triangle as the quad whose fourth corner repeats the third (see PolyG3).
void PolyFT3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const UVINFO* uvinfo) {
    const UVINFO quad = TriangleAsQuad(*uvinfo);
    PolyFT4(x0, y0, x1, y1, x2, y2, x2, y2, &quad);
}
