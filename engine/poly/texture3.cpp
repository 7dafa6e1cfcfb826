// texture3.cpp — the textured triangle fills PolyFT3 and PolyGT3: the quad fills' edges, spans
// and row rules on three corners.
#include "engine/poly/walk.h"

void PolyFT3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const UVINFO* uvinfo) {
    const int32_t ys[3] = {y0, y1, y2};
    const int32_t rows = OpenPolygonRows(ys, 3);
    if (rows > 0) {
        const UVINFO& t = *uvinfo;
        DrawTEdge(x0, y0, x1, y1, t.u0, t.v0, t.u1, t.v1);
        DrawTEdge(x1, y1, x2, y2, t.u1, t.v1, t.u2, t.v2);
        DrawTEdge(x2, y2, x0, y0, t.u2, t.v2, t.u0, t.v0);
        for (int32_t r = 0; r < rows; r++) {
            const GEDGE* g = Gedge_buffer + 2 * r;
            if (g[0].x > 0 && g[1].x > 0)
                DrawTRun(edge_window.first + r, g[0].x, g[1].x, uint8_t(g[0].u), uint8_t(g[0].v), uint8_t(g[1].u),
                         uint8_t(g[1].v));
        }
    }
    ClosePolygonRows();
}

void PolyGT3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t c0, uint8_t c1,
             uint8_t c2, const UVINFO* uvinfo) {
    const int32_t ys[3] = {y0, y1, y2};
    const int32_t rows = OpenPolygonRows(ys, 3);
    if (rows > 0) {
        const UVINFO& t = *uvinfo;
        DrawGTEdge(x0, y0, x1, y1, t.u0, t.v0, t.u1, t.v1, c0, c1);
        DrawGTEdge(x1, y1, x2, y2, t.u1, t.v1, t.u2, t.v2, c1, c2);
        DrawGTEdge(x2, y2, x0, y0, t.u2, t.v2, t.u0, t.v0, c2, c0);
        for (int32_t r = 0; r < rows; r++) {
            const GEDGE* g = Gedge_buffer + 2 * r;
            if (g[0].x > 0 && g[1].x > 0)
                DrawGTRun(edge_window.first + r, g[0].x, g[1].x, uint8_t(g[0].u), uint8_t(g[0].v), uint8_t(g[1].u),
                          uint8_t(g[1].v), uint8_t(g[0].col), uint8_t(g[1].col));
        }
    }
    ClosePolygonRows();
}
