// edgewalk.h — the edge walk of the fast fills into the packed rows, over a band of rows,
// with or without interpolated attributes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/include/types.h"
#include "engine/poly/poly.h"

namespace edgewalk {

// No attributes: the flat fills record columns alone.
struct NoAttr {
    void Begin(int64_t) {}
    void Put(PACKED_GEDGE*, int64_t) const {}
    void PutStart(PACKED_GEDGE*) const {}
};

// Records column x on a row; the attributes are those after k steps along the edge.
template <class Attr>
inline void Record(PACKED_GEDGE* row, int64_t x, int64_t k, const Attr& attr) {
    if (row[0].x == -1) {
        row[0].x = int16_t(x);
        attr.Put(&row[0], k);
    } else if (row[0].x != x) {
        row[1].x = int16_t(x);
        attr.Put(&row[1], k);
    }
}

// The start of an x-major edge never replaces a right entry already recorded.
template <class Attr>
inline void RecordStart(PACKED_GEDGE* row, int64_t x, const Attr& attr) {
    if (row[0].x == -1) {
        row[0].x = int16_t(x);
        attr.PutStart(&row[0]);
    } else if (row[1].x == -1 && row[0].x != x) {
        row[1].x = int16_t(x);
        attr.PutStart(&row[1]);
    }
}

// Walks the edge from (x0, y0) to (x1, y1), x0 <= x1, columns within 16 bits, exactly as
// the step-by-step walk would: every row from y0 to y1 gets one record. Only rows
// first..last are touched (packed row 0 is row first), and each costs O(1): its column
// and attribute step count come from the row's distance j along the edge, so an edge far
// off the band costs nothing.
//   x-major (ax > ay): row 0 records the start point; row j >= 1 is reached on the column
//     step ceil(j * ax / ay) and records x0 plus that.
//   y-major (ax < ay): row j records x0 + floor(j * ax / ay) after j steps; diagonal x0 + j.
template <class Attr>
void Walk(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t first, int64_t last, Attr& attr) {
    const int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    const int64_t ax = dx, ay = dy < 0 ? -dy : dy;
    const int64_t step = dy < 0 ? -1 : 1;
    int64_t jlo, jhi;
    if (step > 0) {
        jlo = std::max<int64_t>(0, first - y0);
        jhi = std::min<int64_t>(ay, last - y0);
    } else {
        jlo = std::max<int64_t>(0, y0 - last);
        jhi = std::min<int64_t>(ay, y0 - first);
    }
    if (jlo > jhi) return;
    PACKED_GEDGE* row = &Packed_edges[(y0 + step * jlo - first) * 2];
    const int64_t stride = 2 * step;

    if (ax > ay) {
        attr.Begin(ax);
        int64_t j = jlo;
        if (j == 0) {
            RecordStart(row, x0, attr);
            ++j;
            row += stride;
        }
        if (j > jhi) return;
        // ceil(j * ax / ay) = j * q + ceil(j * rem / ay), kept as a running remainder.
        const int32_t q = int32_t(ax) / int32_t(ay), rem = int32_t(ax) % int32_t(ay);
        int64_t x = x0, acc = ay - 1;
        if (j > 1) {
            const int64_t m = j - 1, t = m * rem + ay - 1;
            x = x0 + m * q + t / ay;
            acc = t % ay;
        }
        for (; j <= jhi; ++j, row += stride) {
            x += q;
            acc += rem;
            if (acc >= ay) {
                acc -= ay;
                ++x;
            }
            Record(row, x, x - x0, attr);
        }
        return;
    }

    attr.Begin(ay);
    if (ax == ay) {
        for (int64_t j = jlo; j <= jhi; ++j, row += stride) Record(row, x0 + j, j, attr);
        return;
    }
    // A polygon's bottom row is not drawn, so edges rising from it start at j = 1: no division.
    int64_t x = x0, error = jlo == 1 ? ax : 0;
    if (jlo > 1) {
        x = x0 + jlo * ax / ay;
        error = jlo * ax % ay;
    }
    for (int64_t j = jlo; j <= jhi; ++j, row += stride) {
        Record(row, x, j, attr);
        error += ax;
        if (error >= ay) {
            error -= ay;
            ++x;
        }
    }
}

}  // namespace edgewalk
