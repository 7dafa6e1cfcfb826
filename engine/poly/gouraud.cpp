// gouraud.cpp — the Gouraud fills: DrawGEdge, DrawGFRun, PolyG3 and PolyG4.
#include <utility>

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

// The shared body of PolyG3 and PolyG4: corners in perimeter order, edges closing the loop.
static void PolyG(const int32_t* x, const int32_t* y, const uint8_t* c, int32_t corners) {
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

void PolyG3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t c0, uint8_t c1,
            uint8_t c2) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint8_t c[3] = {c0, c1, c2};
    PolyG(x, y, c, 3);
}

void PolyG4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
            uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
    const int32_t x[4] = {x0, x1, x2, x3}, y[4] = {y0, y1, y2, y3};
    const uint8_t c[4] = {c0, c1, c2, c3};
    PolyG(x, y, c, 4);
}
