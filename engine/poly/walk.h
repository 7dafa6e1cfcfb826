// walk.h — the plain edge walk, the row window and the span clipping of the fills: what DrawEdge
// and its kin record, and how the polygons that the fast outlines (engine/fastpoly/quadfill.h) do
// not take are drawn.
//
// Edges are walked in closed form: each row's column and attribute step count follow from
// the row's distance along the edge, so an edge far off screen costs only its visible rows,
// and every visible row receives exactly what the plain step-by-step walk gives it.
// Positions are handled in 64 bits, so differences of 32-bit corners never overflow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/poly/poly.h"

// The rows an edge walk records: rows first..last land in edge-buffer rows 0..last-first.
// A fill narrows it to its visible rows; DrawEdge and its kin called on their own see the
// whole buffer.
struct EDGE_WINDOW {
    int32_t first;
    int32_t last;
};
extern EDGE_WINDOW edge_window;

// Finds the polygon's top and bottom rows (16-bit, as the fills keep them), sets the window
// to the rows it draws, screen rows max(top, 0) .. min(bot - 1, 199), and empties them.
// Returns the number of rows to draw; 0 draws nothing.
int32_t OpenPolygonRows(const int32_t* y, int32_t corners);
// Puts the window back to the whole edge buffer.
void ClosePolygonRows();

// An edge ready to walk, end points already ordered so that x runs upwards.
struct EDGE_WALK {
    int64_t x0, y0;
    int64_t ax, ay;  // column and row distances
    int64_t n;       // attribute step divisor: ax on an x-major edge, ay otherwise
    int32_t sy;      // row step
};

// Returns false for an edge of zero length, which records nothing.
inline bool EdgeSetup(EDGE_WALK& e, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int64_t dx = int64_t(x1) - x0;
    int64_t dy = int64_t(y1) - y0;
    if (dx == 0 && dy == 0) return false;
    e.x0 = x0;
    e.y0 = y0;
    e.ax = dx;
    e.ay = dy < 0 ? -dy : dy;
    e.sy = dy < 0 ? -1 : 1;
    e.n = e.ax > e.ay ? e.ax : e.ay;
    return true;
}

// Swaps the values of each pair: a0 with a1, then b0 with b1, ...
inline void SwapPairs() {}
template <class A, class... Rest>
inline void SwapPairs(A& a0, A& a1, Rest&... rest) {
    std::swap(a0, a1);
    SwapPairs(rest...);
}

// The prologue of every edge routine: the ends ordered so that x runs upwards, each end's
// attributes travelling with it, and the walk set up. The attributes come in pairs, the value
// at the first end then at the second (u0, u1, v0, v1, ...). False for an edge of zero length,
// which records nothing.
template <class... A>
inline bool EdgeOpen(EDGE_WALK& e, int32_t x0, int32_t y0, int32_t x1, int32_t y1, A&... pairs) {
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        SwapPairs(pairs...);
    }
    return EdgeSetup(e, x0, y0, x1, y1);
}

// ((e - s) * 256) / n: the product in wrapping 32 bits, the division truncating toward zero.
inline int32_t LerpStep(int32_t s, int32_t e, int64_t n) {
    int32_t d = int32_t((uint32_t(e) - uint32_t(s)) << 8);
    return int32_t(d / n);
}

// The integer part of an unsigned 16-bit 8.8 accumulator after k steps.
inline uint16_t Lerp16(uint32_t start, int32_t step, uint64_t k) {
    return uint16_t(uint16_t(start * 256u + uint32_t(k) * uint32_t(step)) >> 8);
}

// Records column x on one edge-buffer row; returns the entry that received it (for the
// attributes) or nullptr. The stricter rule, for the start of an x-major edge, fills the
// right entry only while it is still empty.
inline GEDGE* EdgeRecord(GEDGE* row, int64_t x, bool strict) {
    int16_t c = int16_t(x);
    if (row[0].x < 0) {
        row[0].x = c;
        return row;
    }
    if (row[0].x == c) return nullptr;
    if (strict && row[1].x >= 0) return nullptr;
    row[1].x = c;
    return row + 1;
}

// a / b and a % b, in 32 bits when both fit (the common case, and a cheaper division).
inline void DivMod(uint64_t a, uint64_t b, uint64_t& q, uint64_t& r) {
    if ((a | b) >> 32 == 0) {
        q = uint32_t(a) / uint32_t(b);
        r = uint32_t(a) % uint32_t(b);
    } else {
        q = a / b;
        r = a % b;
    }
}

// Walks an edge over the window's rows. put(entry, k, start) stores the attributes after k
// steps into an entry that has just received a column; start is set for the start point of
// an x-major edge, which records its start values themselves.
template <class Put>
inline void EdgeWalk(const EDGE_WALK& e, Put put) {
    const int64_t first = edge_window.first, last = edge_window.last;
    int64_t jlo, jhi;  // rows y0 + sy * j of the edge that lie in the window
    if (e.sy > 0) {
        jlo = std::max<int64_t>(0, first - e.y0);
        jhi = std::min<int64_t>(e.ay, last - e.y0);
    } else {
        jlo = std::max<int64_t>(0, e.y0 - last);
        jhi = std::min<int64_t>(e.ay, e.y0 - first);
    }
    if (jlo > jhi) return;
    auto row = [&](int64_t j) { return Gedge_buffer + 2 * (e.y0 + e.sy * j - first); };
    const uint64_t ax = uint64_t(e.ax), ay = uint64_t(e.ay);

    if (e.ax > e.ay) {
        if (jlo == 0) {
            if (GEDGE* g = EdgeRecord(row(0), e.x0, true)) put(*g, 0, true);
            jlo = 1;
        }
        if (jlo > jhi) return;
        // Row j is reached on step ceil(j * ax / ay); j * ax = q * ay + r, kept as q and r.
        uint64_t qs, rs;
        DivMod(ax, ay, qs, rs);
        uint64_t q = qs, r = rs;  // jlo is 1 for every edge that starts inside the window
        if (jlo != 1) DivMod(uint64_t(jlo) * ax, ay, q, r);
        for (int64_t j = jlo; j <= jhi; j++) {
            uint64_t k = q + (r != 0);
            if (GEDGE* g = EdgeRecord(row(j), e.x0 + int64_t(k), false)) put(*g, k, false);
            q += qs;
            r += rs;
            if (r >= ay) {
                r -= ay;
                q++;
            }
        }
    } else {
        // Row j is recorded at column x0 + floor(j * ax / ay), after j steps.
        uint64_t q = 0, r = 0;
        if (jlo != 0) DivMod(uint64_t(jlo) * ax, ay, q, r);
        for (int64_t j = jlo; j <= jhi; j++) {
            if (GEDGE* g = EdgeRecord(row(j), e.x0 + int64_t(q), false)) put(*g, uint64_t(j), false);
            r += ax;
            if (r >= ay) {
                r -= ay;
                q++;
            }
        }
    }
}

// The visible part of a span covering columns x0..x1 inclusive (x0 <= x1) on row y:
// columns a..b, both on the screen. Returns false when nothing of it is visible.
inline bool SpanVisible(int32_t y, int64_t x0, int64_t x1, int32_t& a, int32_t& b) {
    if (y < 0 || y > 199) return false;
    int64_t lo = std::max<int64_t>(x0, 0), hi = std::min<int64_t>(x1, 319);
    if (lo > hi) return false;
    a = int32_t(lo);
    b = int32_t(hi);
    return true;
}

// An interpolating span between ordered ends x0 < x1: its visible columns a..b, its 16-bit
// length and how many pixels lie left of the screen before column a.
struct SPAN {
    int32_t a, b;
    int16_t length;
    uint32_t skip;
};

// Returns false when nothing of the span is visible.
inline bool SpanOpen(SPAN& s, int32_t y, int32_t x0, int32_t x1) {
    if (!SpanVisible(y, x0, x1, s.a, s.b)) return false;
    s.length = int16_t(uint32_t(x1) - uint32_t(x0));
    s.skip = uint32_t(int64_t(s.a) - x0);
    return true;
}

// ((e - s) * 256) / length; a length that narrows to 0 (only from a direct call) steps by 0.
inline int32_t SpanStep(const SPAN& sp, int32_t s, int32_t e) { return sp.length != 0 ? LerpStep(s, e, sp.length) : 0; }

// The accumulator (start * 256, wrapping) at the first visible column.
inline uint32_t SpanStart(const SPAN& sp, int32_t s, int32_t step) {
    return uint32_t(s) * 256u + sp.skip * uint32_t(step);
}

// Corner i's texture column and row in a UVINFO. Read where they are used, after the calls
// before them, as the textured fills always did; copies held across those calls would cost
// the fills registers.
inline int32_t CornerU(const UVINFO& t, int32_t i) { return i == 0 ? t.u0 : i == 1 ? t.u1 : i == 2 ? t.u2 : t.u3; }
inline int32_t CornerV(const UVINFO& t, int32_t i) { return i == 0 ? t.v0 : i == 1 ? t.v1 : i == 2 ? t.v2 : t.v3; }

// A triangle's coordinates as the quad's whose fourth corner repeats the third.
inline UVINFO TriangleAsQuad(UVINFO t) {
    t.u3 = t.u2;
    t.v3 = t.v2;
    return t;
}

// The skeleton of the quad fills PolyF4, PolyFT4, PolyGT4 and PolyFT4pc and the triangle fills
// PolyFT3 and PolyGT3: the edges from corner 0 to 1, 1 to 2 and so on round to corner 0 into
// the polygon's rows, then one span on every row whose two recorded columns both lie right of
// column 0. edge(i, j) walks the edge from corner i to corner j; span(y, left, right) draws
// screen row y between the row's two entries.
template <int32_t Corners, class Edge, class Span>
inline void FillPolygon(const int32_t* y, Edge edge, Span span) {
    const int32_t rows = OpenPolygonRows(y, Corners);
    if (rows > 0) {
        // Each edge a call of its own with constant corners, so the corner arrays stay in registers.
        [&]<int32_t... I>(std::integer_sequence<int32_t, I...>) { (edge(I, (I + 1) % Corners), ...); }
        (std::make_integer_sequence<int32_t, Corners>{});
        for (int32_t r = 0; r < rows; r++) {
            const GEDGE* g = Gedge_buffer + 2 * r;
            if (g[0].x > 0 && g[1].x > 0) span(edge_window.first + r, g[0], g[1]);
        }
    }
    ClosePolygonRows();
}
