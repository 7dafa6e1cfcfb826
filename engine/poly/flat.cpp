// flat.cpp — the flat fill: DrawEdge, DrawFRun and PolyF4.
#include "engine/poly/quadfill.h"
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

void PolyF4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
            uint8_t col) {
    const int32_t x[4] = {x0, x1, x2, x3}, y[4] = {y0, y1, y2, y3};
    // The fast walk first, with no attributes; corners beyond its reach take the plain walk.
    if (quadfill::Fill<4>(x, y, nullptr, [col](int32_t row, uint64_t l, uint64_t r, const quadfill::EDGES&) {
            const int32_t a = quadfill::Column(l), b = quadfill::Column(r);
            if (a > 0 && b > 0) DrawFRun(row, a, b, col);
        }))
        return;
    FillPolygon<4>(
        y, [&](int32_t i, int32_t j) { DrawEdge(x[i], y[i], x[j], y[j]); },
        [&](int32_t row, const GEDGE& l, const GEDGE& r) { DrawFRun(row, l.x, r.x, col); });
}
