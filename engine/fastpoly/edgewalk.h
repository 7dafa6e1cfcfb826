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
    void Advance() {}
    void Skip(int64_t) {}
    void Put(PACKED_GEDGE*) const {}
    void PutStart(PACKED_GEDGE*) const {}
};

template <class Attr>
inline void Record(PACKED_GEDGE* row, int16_t x, const Attr& attr) {
    if (row[0].x == -1) {
        row[0].x = x;
        attr.Put(&row[0]);
    } else if (row[0].x != x) {
        row[1].x = x;
        attr.Put(&row[1]);
    }
}

// The start of an x-major edge never replaces a right entry already recorded.
template <class Attr>
inline void RecordStart(PACKED_GEDGE* row, int16_t x, const Attr& attr) {
    if (row[0].x == -1) {
        row[0].x = x;
        attr.PutStart(&row[0]);
    } else if (row[1].x == -1 && row[0].x != x) {
        row[1].x = x;
        attr.PutStart(&row[1]);
    }
}

// Walks the edge from (x0, y0) to (x1, y1), x0 <= x1, columns within 16 bits. Every row
// from y0 to y1 gets one record, but only rows first..last are touched (packed row 0 is
// row first). A tall edge starts at its first row in the band from the closed form of the
// error term instead of stepping there, and stops after the band's last row.
template <class Attr>
void Walk(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t first, int64_t last, Attr& attr) {
    const int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    const int64_t ax = dx, ay = dy < 0 ? -dy : dy;
    const int64_t step = dy < 0 ? -1 : 1;
    if (std::max(y0, y1) < first || std::min(y0, y1) > last) return;
    auto row_of = [&](int64_t y) { return &Packed_edges[(y - first) * 2]; };

    if (ax > ay) {
        // ax is at most 319 after clipping (65535 unclipped), so the plain walk is short.
        attr.Begin(ax);
        int64_t x = x0, y = y0, error = 0;
        if (y >= first && y <= last) RecordStart(row_of(y), int16_t(x), attr);
        for (int64_t t = 0; t < ax; ++t) {
            error += ay;
            attr.Advance();
            ++x;
            if (error >= ax) {
                error -= ax;
                y += step;
                if (y >= first && y <= last) Record(row_of(y), int16_t(x), attr);
            }
        }
        return;
    }

    // Row i of the edge (i = 0..ay) lies on y0 + step * i; only the band's i are walked.
    attr.Begin(ay);
    int64_t ilo, ihi;
    if (step > 0) {
        ilo = std::max<int64_t>(0, first - y0);
        ihi = std::min<int64_t>(ay, last - y0);
    } else {
        ilo = std::max<int64_t>(0, y0 - last);
        ihi = std::min<int64_t>(ay, y0 - first);
    }
    if (ilo > ihi) return;
    attr.Skip(ilo);
    PACKED_GEDGE* row = row_of(y0 + step * ilo);
    const int64_t stride = 2 * step;
    if (ax == ay) {
        int64_t x = x0 + ilo;
        for (int64_t i = ilo; i <= ihi; ++i, ++x, row += stride) {
            Record(row, int16_t(x), attr);
            attr.Advance();
        }
        return;
    }
    // y-major: x = x0 + floor(i * ax / ay), error = i * ax mod ay.
    int64_t x = x0 + ilo * ax / ay;
    int64_t error = ilo * ax % ay;
    for (int64_t i = ilo; i <= ihi; ++i, row += stride) {
        Record(row, int16_t(x), attr);
        error += ax;
        if (error >= ay) {
            error -= ay;
            ++x;
        }
        attr.Advance();
    }
}

}  // namespace edgewalk
