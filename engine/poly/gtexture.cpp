// gtexture.cpp — the bump-lit Gouraud-textured fill: DrawGTEdge, DrawGTRun and PolyGT4.
#include <algorithm>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fastpoly/quadfill.h"
#include "engine/fastpoly/slopes.h"
#include "engine/poly/poly_internal.h"
#include "engine/poly/walk.h"
#include "engine/system/system.h"

void DrawGTEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                uint8_t c0, uint8_t c1) {
    EDGE_WALK e;
    if (!EdgeOpen(e, x0, y0, x1, y1, u0, u1, v0, v1, c0, c1)) return;
    const int32_t us = LerpStep(u0, u1, e.n), vs = LerpStep(v0, v1, e.n), cs = LerpStep(c0, c1, e.n);
    EdgeWalk(e, [&](GEDGE& g, uint64_t k, bool start) {
        g.u = start ? u0 : Lerp16(uint32_t(u0), us, k);
        g.v = start ? v0 : Lerp16(uint32_t(v0), vs, k);
        g.col = start ? c0 : Lerp16(c0, cs, k);
    });
}

// The span's pixels from accumulators already at the first visible column. Unless wrap is
// set, every row va >> 8 the span passes lies in 1..254, so no neighbour offset leaves the page
// and none needs the 16-bit wrap.
template <bool wrap>
static inline void GTPixels(uint8_t* p, int32_t count, uint16_t ua, uint16_t va, uint16_t ca, int32_t us, int32_t vs,
                            int32_t cs) {
    const uint8_t* t = t_page;
    for (int32_t x = 0; x < count; x++) {
        const uint16_t i = uint16_t((va & 0xFF00) | (ua >> 8));
        int32_t value;
        if constexpr (wrap) {
            value = (t[uint16_t(i + 1)] - t[uint16_t(i - 1)]) + (t[uint16_t(i + 256)] - t[uint16_t(i - 256)]);
        } else {
            const uint8_t* c = t + i;  // all four neighbours by fixed displacements
            value = (c[1] - c[-1]) + (c[256] - c[-256]);
        }
        value += ca >> 8;
        p[x] = uint8_t(std::clamp(value, 0, 254));
        ua = uint16_t(ua + us);
        va = uint16_t(va + vs);
        ca = uint16_t(ca + cs);
    }
}

// Orders the ends and opens the span; false when nothing of it is visible.
static inline bool GTRunOpen(SPAN& sp, int32_t y, int32_t& x0, int32_t& x1, uint8_t& u0, uint8_t& v0, uint8_t& u1,
                             uint8_t& v1, uint8_t& c0, uint8_t& c1) {
    if (x0 == x1) return false;
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(u0, u1);
        std::swap(v0, v1);
        std::swap(c0, c1);
    }
    return SpanOpen(sp, y, x0, x1);
}

// The span's count pixels of row y from column a on, the accumulators at column a; b is the span's
// last visible column.
static inline void GTSpanPixels(int32_t y, int32_t a, int32_t b, uint16_t ua, uint16_t va, uint16_t ca, int32_t us,
                                int32_t vs, int32_t cs) {
    const int32_t count = b - a + 1;
    uint8_t* p = d_buffer + y * 320 + a;
    if (const int16_t* slope = slopes) {
        // Room for 7 bytes past the span: everywhere but at the end of the frame's last row.
        slope_pixels(p, count, slope, ua, va, ca, uint16_t(us), uint16_t(vs), uint16_t(cs), y < 199 || b + 7 <= 319);
        return;
    }
    // va moves linearly; when its first and last values (unwrapped) both lie on rows 1..254,
    // so do all between.
    const int64_t vlast = int64_t(va) + int64_t(count - 1) * vs;
    if (va >= 256 && va < 255 * 256 && vlast >= 256 && vlast < 255 * 256)
        GTPixels<false>(p, count, ua, va, ca, us, vs, cs);
    else
        GTPixels<true>(p, count, ua, va, ca, us, vs, cs);
}

void DrawGTRun(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1, uint8_t c0,
               uint8_t c1) {
    SPAN sp;
    if (!GTRunOpen(sp, y, x0, x1, u0, v0, u1, v1, c0, c1)) return;
    const int32_t us = SpanStep(sp, u0, u1), vs = SpanStep(sp, v0, v1), cs = SpanStep(sp, c0, c1);
    GTSpanPixels(y, sp.a, sp.b, uint16_t(SpanStart(sp, u0, us)), uint16_t(SpanStart(sp, v0, vs)),
                 uint16_t(SpanStart(sp, c0, cs)), us, vs, cs);
}

void DrawGTRunPlain(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1, uint8_t c0,
                    uint8_t c1) {
    SPAN sp;
    if (!GTRunOpen(sp, y, x0, x1, u0, v0, u1, v1, c0, c1)) return;
    const int32_t us = SpanStep(sp, u0, u1), vs = SpanStep(sp, v0, v1), cs = SpanStep(sp, c0, c1);
    uint16_t ua = uint16_t(SpanStart(sp, u0, us)), va = uint16_t(SpanStart(sp, v0, vs));
    uint16_t ca = uint16_t(SpanStart(sp, c0, cs));
    const uint8_t* t = t_page;
    uint8_t* p = d_buffer + y * 320;
    for (int32_t x = sp.a; x <= sp.b; x++) {
        // The neighbour reads wrap within the page: a 16-bit offset cannot leave it.
        const uint16_t i = uint16_t((va & 0xFF00) | (ua >> 8));
        int32_t value =
            (t[uint16_t(i + 1)] - t[uint16_t(i - 1)]) + (t[uint16_t(i + 256)] - t[uint16_t(i - 256)]) + (ca >> 8);
        p[x] = uint8_t(value < 0 ? 0 : value > 254 ? 254 : value);
        ua = uint16_t(ua + us);
        va = uint16_t(va + vs);
        ca = uint16_t(ca + cs);
    }
}

#if defined(__SSE2__)
// The SSE2 slope kernel, inlined into the row: a call would save and restore the pending row's
// lanes around every row.
namespace {
#include "engine/fastpoly/slopes_wide.inc"
}  // namespace
#endif

// One row of the fast form: DrawGTRun's span between the row's entries, for columns known to lie in
// -kReach..kReach. Lanes 0, 1, 2 hold u, v and the shade. kernel, where set, is the slope kernel
// that takes the row's lanes as they stand.
#if defined(__SSE2__)
[[gnu::always_inline]] static inline void GTRow(int32_t y, const quadfill::ROW_SPAN& s, SLOPE_ROW kernel,
                                                const int16_t* slope) {
#else
[[gnu::always_inline]] static inline void GTRow(int32_t y, const quadfill::ROW_SPAN& s) {
#endif
    using quadfill::Lane;
#if defined(__SSE2__)
    if (kernel) {
        uint8_t* const p = d_buffer + y * 320 + s.a;
        const bool room = y < 199 || s.b + 7 <= 319;
        if (kernel == slope_row_sse2)
            SlopeRowBlocks<LaneFetch>(p, s.b - s.a + 1, slope, s.start, s.steps, room);
        else
            kernel(p, s.b - s.a + 1, slope, s.start, s.steps, room);
        return;
    }
#endif
    GTSpanPixels(y, s.a, s.b, Lane<0>(s.start), Lane<1>(s.start), Lane<2>(s.start), int16_t(Lane<0>(s.steps)),
                 int16_t(Lane<1>(s.steps)), int16_t(Lane<2>(s.steps)));
}

// The fill by the plain walk.
static void PolyGTPlain(const int32_t* x, const int32_t* y, const uint8_t* c, const UVINFO& t) {
    FillPolygon<4>(
        y,
        [&](int32_t i, int32_t j) {
            DrawGTEdge(x[i], y[i], x[j], y[j], CornerU(t, i), CornerV(t, i), CornerU(t, j), CornerV(t, j), c[i], c[j]);
        },
        [&](int32_t row, const GEDGE& l, const GEDGE& r) {
            DrawGTRun(row, l.x, r.x, uint8_t(l.u), uint8_t(l.v), uint8_t(r.u), uint8_t(r.v), uint8_t(l.col),
                      uint8_t(r.col));
        });
}

static void PolyGT(const int32_t* x, const int32_t* y, const uint8_t* c, const UVINFO& t) {
    quadfill::LANES4 attr[4];
    for (int32_t i = 0; i < 4; i++) attr[i] = quadfill::Lanes(uint16_t(CornerU(t, i)), uint16_t(CornerV(t, i)), c[i]);
#if defined(__SSE2__)
    // The slope kernel that goes with slope_pixels, once for the polygon.
    const int16_t* const slope = slopes;
    const SLOPE_ROW kernel = !slope                              ? nullptr
                             : slope_pixels == slope_pixels_sse2 ? slope_row_sse2
                             : slope_pixels == slope_pixels_avx2 ? slope_row_avx2
                                                                 : nullptr;
    const bool drawn = quadfill::FillSpans<4, 3>(
        x, y, attr, [ kernel, slope ](int32_t row, const quadfill::ROW_SPAN& s) __attribute__((always_inline)) {
            GTRow(row, s, kernel, slope);
        });
#else
    const bool drawn = quadfill::FillSpans<4, 3>(x, y, attr, GTRow);
#endif
    if (!drawn) PolyGTPlain(x, y, c, t);
}

void PolyGT4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint8_t c0,
             uint8_t c1, uint8_t c2, uint8_t c3, const UVINFO* uvinfo) {
    const int32_t x[4] = {x0, x1, x2, x3}, y[4] = {y0, y1, y2, y3};
    const uint8_t c[4] = {c0, c1, c2, c3};
    PolyGT(x, y, c, *uvinfo);
}

// The triangle as the quad whose fourth corner repeats the third (see PolyG3).
void PolyGT3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t c0, uint8_t c1, uint8_t c2,
             const UVINFO* uvinfo) {
    const UVINFO quad = TriangleAsQuad(*uvinfo);
    PolyGT4(x0, y0, x1, y1, x2, y2, x2, y2, c0, c1, c2, c2, &quad);
}
