// texture3.cpp — the textured triangle fills PolyFT3 and PolyGT3: the quad fills' edges, spans
// and row rules on three corners.
#include "engine/poly/walk.h"

// Fills textured triangles, with or without a value per corner, by handing FillPolygon two
// callbacks: one walks the edge from corner i to corner j, the other draws a row between two edge
// entries. Corners sit in arrays so the callbacks can pick them by index.
void PolyFT3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const UVINFO* uvinfo) {
    const UVINFO& t = *uvinfo;
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    FillPolygon<3>(
        y,
        [&](int32_t i, int32_t j) {
            DrawTEdge(x[i], y[i], x[j], y[j], CornerU(t, i), CornerV(t, i), CornerU(t, j), CornerV(t, j));
        },
        [&](int32_t row, const GEDGE& l, const GEDGE& r) {
            // The entries may come in either x order: DrawTRun swaps the ends along with their u
            // and v, and draws nothing when both columns are equal.
            DrawTRun(row, l.x, r.x, uint8_t(l.u), uint8_t(l.v), uint8_t(r.u), uint8_t(r.v));
        });
}

void PolyGT3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t c0, uint8_t c1,
             uint8_t c2, const UVINFO* uvinfo) {
    const UVINFO& t = *uvinfo;
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint8_t c[3] = {c0, c1, c2};
    FillPolygon<3>(
        y,
        [&](int32_t i, int32_t j) {
            // c takes the same indices as the positions and texture coordinates, so each end of
            // the edge keeps its own corner's value.
            DrawGTEdge(x[i], y[i], x[j], y[j], CornerU(t, i), CornerV(t, i), CornerU(t, j), CornerV(t, j), c[i], c[j]);
        },
        [&](int32_t row, const GEDGE& l, const GEDGE& r) {
            DrawGTRun(row, l.x, r.x, uint8_t(l.u), uint8_t(l.v), uint8_t(r.u), uint8_t(r.v), uint8_t(l.col),
                      uint8_t(r.col));
        });
}
