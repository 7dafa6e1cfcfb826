// gouraud.cpp — the Gouraud fills: DrawGEdge, DrawGFRun, PolyG3 and PolyG4.
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fastpoly/quadfill.h"
#include "engine/poly/poly_internal.h"
#include "engine/poly/walk.h"
#include "engine/system/system.h"

void DrawGEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t c0, uint8_t c1) {
    EDGE_WALK e;
    if (!EdgeOpen(e, x0, y0, x1, y1, c0, c1)) return;
    const int32_t step = LerpStep(c0, c1, e.n);
    EdgeWalk(e, [&](GEDGE& g, uint64_t k, bool start) { g.col = start ? c0 : Lerp16(c0, step, k); });
}

void DrawGFRun(int32_t y, int32_t x0, int32_t x1, uint8_t c0, uint8_t c1) {
    int32_t a, b;
    if (x0 == x1) {
        if (SpanVisible(y, x0, x0, a, b)) d_buffer[y * 320 + a] = c0;
        return;
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(c0, c1);
    }
    SPAN sp;
    if (!SpanOpen(sp, y, x0, x1)) return;
    const int32_t step = SpanStep(sp, c0, c1);
    GFPixels(d_buffer + y * 320 + sp.a, sp.b - sp.a + 1, uint16_t(SpanStart(sp, c0, step)), step);
}

void GFPixelsPlain(uint8_t* p, int32_t count, uint16_t acc, int32_t step) {
    for (int32_t x = 0; x < count; x++) {
        p[x] = uint8_t(acc >> 8);
        acc = uint16_t(acc + step);
    }
}

// The accumulator after i steps in closed form, the same 16 bits as stepping: each pixel
// stands alone, so the compiler can fill many at once. Short spans step, as the set-up of
// the wide loop would cost them more than it saves.
void GFPixels(uint8_t* p, int32_t count, uint16_t acc, int32_t step) {
    if (count < 16) return GFPixelsPlain(p, count, acc, step);
    const uint16_t s = uint16_t(step);
    for (int32_t i = 0; i < count; i++) p[i] = uint8_t(uint16_t(acc + uint32_t(i) * s) >> 8);
}

#if defined(__SSE2__)
// Sixteen pixels at a time from lanes lo (pixels 0..7's accumulators) and the step in every lane,
// the last block written through a mask over the bytes as they were: no exit that depends on the
// span's length inside a block, which short spans would mispredict. Needs the 15 bytes after the
// span to lie in the frame; count >= 1.
[[gnu::always_inline]] static inline void GFBlocks(uint8_t* p, int32_t count, __m128i lo, __m128i s) {
    __m128i hi = _mm_add_epi16(lo, _mm_slli_epi16(s, 3));
    const __m128i block = _mm_slli_epi16(s, 4);
    auto pixels = [&] { return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)); };
    int32_t o = 0;
    for (; count - o > 16; o += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + o), pixels());
        lo = _mm_add_epi16(lo, block);
        hi = _mm_add_epi16(hi, block);
    }
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLeadMask + 16 - (count - o)));
    __m128i* q = reinterpret_cast<__m128i*>(p + o);
    _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(m, pixels()), _mm_andnot_si128(m, _mm_loadu_si128(q))));
}
#endif

// The same from an accumulator and a step.
void GFPixelsMasked(uint8_t* p, int32_t count, uint16_t acc, int32_t step) {
#if defined(__SSE2__)
    if (count <= 0) return;
    const __m128i s = _mm_set1_epi16(int16_t(step));
    GFBlocks(p, count,
             _mm_add_epi16(_mm_set1_epi16(int16_t(acc)), _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), s)),
             s);
#else
    GFPixels(p, count, acc, step);
#endif
}

// PolyG4 by the plain walk: corners in perimeter order, edges closing
// the loop.
static void PolyGPlain(const int32_t* x, const int32_t* y, const uint8_t* c, int32_t corners) {
    const int32_t rows = OpenPolygonRows(y, corners);
    if (rows > 0) {
        for (int32_t i = 0; i < corners; i++) {
            int32_t j = (i + 1) % corners;
            DrawGEdge(x[i], y[i], x[j], y[j], c[i], c[j]);
        }
        for (int32_t r = 0; r < rows; r++) {
            const GEDGE* g = Gedge_buffer + 2 * r;
            if (g[0].x <= 0) continue;
            // A row with one recorded column draws that column alone.
            const GEDGE& right = g[1].x > 0 ? g[1] : g[0];
            DrawGFRun(edge_window.first + r, g[0].x, right.x, uint8_t(g[0].col), uint8_t(right.col));
        }
    }
    ClosePolygonRows();
}

// One row of the fast form: DrawGFRun's span between the row's entries, for columns that are known
// to lie in 1..kReach. A row with one column draws it alone: a span of one pixel, whatever its step.
static inline void GRow(int32_t y, uint64_t left, uint64_t right, const quadfill::EDGES& edges) {
    using quadfill::Column;
    if (uint16_t(left) <= quadfill::kColumnBias) return;  // no column above 0
    right = quadfill::Pick(uint16_t(right) <= quadfill::kColumnBias, left, right);
    // The ends in order of column, by a mask: the order follows the shape, and a jump mispredicts.
    const uint64_t flip = (left ^ right) & (0 - uint64_t(Column(right) < Column(left)));
    const uint64_t lo = left ^ flip, hi = right ^ flip;
    const int32_t x0 = Column(lo), x1 = Column(hi);
    if (x0 > 319) return;
    uint8_t* p = d_buffer + y * 320 + x0;
    const int32_t count = std::min(x1, 319) - x0 + 1;
#if defined(__SSE2__)
    // The shades at both ends, lo's in lane 0 and hi's in lane 4.
    const __m128i v = edges.Values(lo, hi);
    const __m128i steps = quadfill::Steps(v, _mm_unpackhi_epi64(v, v), x1 - x0);
    if (y < 199 || x0 + count + 14 <= 319) {  // the 15 bytes after the span lie in the frame
        const __m128i s = quadfill::Spread<0>(steps);
        GFBlocks(p, count,
                 _mm_add_epi16(quadfill::Spread<0>(_mm_slli_epi16(v, 8)),
                               _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), s)),
                 s);
        return;
    }
    GFPixels(p, count, uint16_t(quadfill::Lane<0>(v) << 8), int16_t(quadfill::Lane<0>(steps)));
#else
    const uint32_t c0 = quadfill::Lane<0>(edges.Values(lo));
    const int32_t step = x1 == x0 ? 0 : int32_t((uint32_t(quadfill::Lane<0>(edges.Values(hi))) - c0) << 8) / (x1 - x0);
    GFPixels(p, count, uint16_t(c0 << 8), step);
#endif
}

// The triangle as the quad whose fourth corner repeats the third: that edge has no length and
// records nothing, so the quad's fill draws the triangle's edges, rows and spans.
void PolyG3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t c0, uint8_t c1,
            uint8_t c2) {
    PolyG4(x0, y0, x1, y1, x2, y2, x2, y2, c0, c1, c2, c2);
}

void PolyG4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint8_t c0,
            uint8_t c1, uint8_t c2, uint8_t c3) {
    const int32_t x[4] = {x0, x1, x2, x3}, y[4] = {y0, y1, y2, y3};
    const uint8_t c[4] = {c0, c1, c2, c3};
    const quadfill::LANES4 attr[4] = {quadfill::Lanes(c0), quadfill::Lanes(c1), quadfill::Lanes(c2),
                                      quadfill::Lanes(c3)};
    if (!quadfill::Fill<4>(x, y, attr, GRow)) PolyGPlain(x, y, c, 4);
}
