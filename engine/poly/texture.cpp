// texture.cpp — the affine textured fill: DrawTEdge, DrawTRun and PolyFT4.
#include <utility>

#include "engine/poly/walk.h"
#include "engine/system/system.h"

void DrawTEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    EDGE_WALK e;
    if (!EdgeSetup(e, x0, y0, x1, y1)) return;
    const int32_t us = LerpStep(u0, u1, e.n), vs = LerpStep(v0, v1, e.n);
    EdgeWalk(e, [&](GEDGE& g, uint64_t k, bool start) {
        g.u = start ? u0 : Lerp16(uint32_t(u0), us, k);
        g.v = start ? v0 : Lerp16(uint32_t(v0), vs, k);
    });
}

void DrawTRun(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1) {
    if (x0 == x1) return;
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    SPAN sp;
    if (!SpanOpen(sp, y, x0, x1)) return;
    const int32_t us = SpanStep(sp, u0, u1), vs = SpanStep(sp, v0, v1);
    uint16_t ua = uint16_t(SpanStart(sp, u0, us)), va = uint16_t(SpanStart(sp, v0, vs));
    const uint8_t* src = phong_shade ? BumpOverlay : t_page;
    uint8_t* p = d_buffer + y * 320;
    for (int32_t x = sp.a; x <= sp.b; x++) {
        // Row in the high byte of the offset, column in the low byte.
        p[x] = src[(va & 0xFF00) | (ua >> 8)];
        ua = uint16_t(ua + us);
        va = uint16_t(va + vs);
    }
}

void PolyFT4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
             const UVINFO* uvinfo) {
    const int32_t ys[4] = {y0, y1, y2, y3};
    const int32_t rows = OpenPolygonRows(ys, 4);
    if (rows > 0) {
        const UVINFO& t = *uvinfo;
        DrawTEdge(x0, y0, x1, y1, t.u0, t.v0, t.u1, t.v1);
        DrawTEdge(x1, y1, x2, y2, t.u1, t.v1, t.u2, t.v2);
        DrawTEdge(x2, y2, x3, y3, t.u2, t.v2, t.u3, t.v3);
        DrawTEdge(x3, y3, x0, y0, t.u3, t.v3, t.u0, t.v0);
        for (int32_t r = 0; r < rows; r++) {
            const GEDGE* g = Gedge_buffer + 2 * r;
            if (g[0].x > 0 && g[1].x > 0)
                DrawTRun(edge_window.first + r, g[0].x, g[1].x, uint8_t(g[0].u), uint8_t(g[0].v), uint8_t(g[1].u),
                         uint8_t(g[1].v));
        }
    }
    ClosePolygonRows();
}
