// edge.cpp — the row window of the edge buffer: which rows a polygon records and draws; the fast
// fills' edge walk.
#include "engine/fastpoly/edgewalk.h"
#include "engine/poly/quadfill.h"
#include "engine/poly/walk.h"

EDGE_WINDOW edge_window = {0, 199};

int32_t OpenPolygonRows(const int32_t* y, int32_t corners) {
    // top and bot are 16-bit: a corner row beyond that range is narrowed when it is stored,
    // and later corners compare against the narrowed value.
    int16_t top = 4096, bot = -4096;
    for (int32_t i = 0; i < corners; i++) {
        if (y[i] < top) top = int16_t(y[i]);
        if (y[i] > bot) bot = int16_t(y[i]);
    }
    int32_t height = bot - top;
    if (height <= 0) return 0;
    // Edges are walked in screen rows; screen row top + r is the polygon's relative row r.
    int32_t first = std::max<int32_t>(top, 0);
    int32_t last = std::min<int32_t>(bot - 1, 199);
    if (first > last) return 0;
    edge_window = {first, last};
    int32_t rows = last - first + 1;
    for (int32_t r = 0; r < rows; r++) {
        Gedge_buffer[2 * r].x = -1;
        Gedge_buffer[2 * r + 1].x = -1;
    }
    return rows;
}

void ClosePolygonRows() { edge_window = {0, 199}; }

namespace quadfill {

void Walk(uint64_t* rows, int32_t first, int32_t last, uint32_t edge, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t ax = x1 - x0, dy = y1 - y0;
    const bool up = dy < 0;
    const int32_t ay = std::abs(dy);
    int32_t jlo = std::max(0, up ? y0 - last : first - y0);
    const int32_t jhi = std::min(ay, up ? y0 - first : last - y0);
    if (jlo > jhi) return;
    const bool xmajor = ax > ay;
    const int32_t stride = up ? -2 : 2;
    uint64_t* row = rows + 2 * (y0 - first) + stride * jlo;
    const uint64_t id = uint64_t(edge) << kEdgeShift;
    if (jlo == 0) {
        Record(row, Entry(x0, 0) | id, xmajor);
        if (jhi == 0) return;
        jlo = 1;
        row += stride;
    }
    // Row j's column is x0 + floor((j * ax + bias) / ay): q and r step the quotient and the
    // remainder of j * ax + bias from row to row, from row 0 (x0 and bias) unless the window
    // starts further down the edge.
    int64_t q = ax == ay, r = ax - q * ay;  // a y-major edge moves 0 or 1 column a row
    if (xmajor) edgewalk::DivideStep(ax, ay, q, r);
    const int32_t rest = int32_t(r);
    const int32_t bias = xmajor ? ay - 1 : 0;
    int32_t acc = bias;
    uint64_t e = Entry(x0, 0) | id;
    if (jlo > 1) {
        const int64_t t = int64_t(jlo - 1) * ax + bias;
        const int32_t dx = int32_t(t / ay);
        acc = int32_t(t % ay);
        e = Entry(x0 + dx, xmajor ? uint32_t(dx) : uint32_t(jlo - 1)) | id;
    }
    const uint64_t step = uint64_t(q) | uint64_t(xmajor ? q : 1) << 16;
    const uint64_t carry_more = 1 | uint64_t(xmajor) << 16;
    for (int32_t j = jlo; j <= jhi; ++j, row += stride) {
        // acc + r - ay is negative unless the quotient carries: its sign makes the mask.
        const int32_t over = acc + rest - ay;
        const int32_t stay = over >> 31;
        acc = over + (ay & stay);
        e += step + (carry_more & ~uint64_t(int64_t(stay)));
        Record(row, e);
    }
}

}  // namespace quadfill
