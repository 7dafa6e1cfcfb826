// flat.cpp — the flat fill: DrawEdge, DrawFRun and PolyF4.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fastpoly/quadfill.h"
#include "engine/poly/poly_internal.h"
#include "engine/poly/walk.h"
#include "engine/system/system.h"

void DrawEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    EDGE_WALK e;
    if (!EdgeOpen(e, x0, y0, x1, y1)) return;
    EdgeWalk(e, [](GEDGE&, uint64_t, bool) {});
}

void DrawFRun(int32_t y, int32_t x0, int32_t x1, uint8_t col) {
    int64_t lo = std::min(x0, x1), hi = std::max(x0, x1);
    if (lo != hi) hi--;  // the right end is excluded, except on a one-pixel span
    int32_t a, b;
    if (!SpanVisible(y, lo, hi, a, b)) return;
    std::fill(d_buffer + y * 320 + a, d_buffer + y * 320 + b + 1, col);
}

// count pixels of colour col from column lo of screen row y (lo within 0..319, count within
// 0..320 - lo). A span of at most 16 pixels is one store of 16 bytes through a mask where they lie
// in the frame, so its length takes no branch; a longer one is whole stores, the last overlapping
// the one before.
static inline void FSpan(int32_t y, int32_t lo, int32_t count, uint8_t col) {
    uint8_t* const p = d_buffer + y * 320 + lo;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi8(char(col));
    if (count <= 16 && (y < 199 || lo + 15 <= 319)) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLeadMask + 16 - count));
        __m128i* q = reinterpret_cast<__m128i*>(p);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(m, c), _mm_andnot_si128(m, _mm_loadu_si128(q))));
        return;
    }
    if (count >= 16) {
        uint8_t* const last = p + count - 16;
        for (uint8_t* q = p; q < last; q += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(q), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(last), c);
        return;
    }
#endif
    std::memset(p, col, size_t(count));
}

// One row of the fast form: DrawFRun's span between the row's entries, on screen row y, for
// columns known to lie in -kReach..kReach.
static inline void FRow(int32_t y, uint64_t left, uint64_t right, uint8_t col) {
    using quadfill::Column;
    if ((uint16_t(left) <= quadfill::kColumnBias) | (uint16_t(right) <= quadfill::kColumnBias)) return;
    const int32_t lo = std::min(Column(left), Column(right));
    int32_t hi = std::max(Column(left), Column(right));
    hi -= lo != hi;  // the right end is excluded, except on a one-pixel span
    if (lo > 319) return;
    FSpan(y, lo, std::min(hi, 319) - lo + 1, col);
}

void PolyF4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
            uint8_t col) {
    const int32_t x[4] = {x0, x1, x2, x3}, y[4] = {y0, y1, y2, y3};
#if QUAD_LANES
    // On or near the screen every row's span comes out of the lanes.
    quadfill::OUTLINE o;
    if (quadfill::FlatSpans<quadfill::kAboveZero>(x, y, o)) {
        const int32_t first = o.first, rows = o.rows;
        for (int32_t r = 0; r < rows; r++) {
            const uint32_t span = quadfill::FlatSpan(r);
            FSpan(first + r, int32_t(span & 0xFFFF), int32_t(span >> 16), col);
        }
        return;
    }
#endif
    // The fast walk, with no attributes; corners beyond its reach take the plain walk.
    if (quadfill::Fill<4>(x, y, nullptr,
                          [col](int32_t row, uint64_t l, uint64_t r, const quadfill::EDGES&) { FRow(row, l, r, col); }))
        return;
    FillPolygon<4>(
        y, [&](int32_t i, int32_t j) { DrawEdge(x[i], y[i], x[j], y[j]); },
        [&](int32_t row, const GEDGE& l, const GEDGE& r) { DrawFRun(row, l.x, r.x, col); });
}
