// edgewalk.h — the edge walk of the fast fills into the packed rows, over a band of rows,
// with or without interpolated attributes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "engine/include/types.h"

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

// a where pick holds, else b, through a mask: compilers keep this free of branches, where
// a conditional expression may become a jump that the shapes' data mispredicts.
inline int64_t Pick(bool pick, int64_t a, int64_t b) {
    const int64_t m = -int64_t(pick);
    return (a & m) | (b & ~m);
}

// Record (start false) or RecordStart (start true) of a column alone, the start rule a
// flag, so the first row of every kind of edge takes the same path.
inline void RecordColumn(PACKED_GEDGE* row, int64_t x, bool start) {
    const int32_t l = row[0].x, r = row[1].x, c = int16_t(x);
    row[0].x = int16_t(l == -1 ? c : l);
    row[1].x = int16_t(l != -1 && l != c && (!start || r == -1) ? c : r);
}

// Quotient and remainder of ax / ay for the walk's per-row step. Below kReciprocals rows
// the quotient comes from m = ceil(2^32 / ay): (ax * m) >> 32 is exact while ax * (m * ay
// - 2^32) < 2^32, which holds for every ax < 2^22 since that error term is below ay.
constexpr int64_t kReciprocals = 512;
struct Reciprocals {
    uint64_t m[kReciprocals] = {};
    constexpr Reciprocals() {
        for (int64_t d = 1; d < kReciprocals; ++d) m[d] = ((uint64_t(1) << 32) + uint64_t(d) - 1) / uint64_t(d);
    }
};
inline constexpr Reciprocals kReciprocal{};

inline void DivideStep(int64_t ax, int64_t ay, int64_t& q, int64_t& r) {
    if (ay < kReciprocals && ax < (int64_t(1) << 22)) {
        q = int64_t((uint64_t(ax) * kReciprocal.m[ay]) >> 32);
    } else {
        q = ax / ay;
    }
    r = ax - q * ay;
}

// The division as it stands, the plain form of DivideStep.
inline void DivideStepPlain(int64_t ax, int64_t ay, int64_t& q, int64_t& r) {
    q = ax / ay;
    r = ax % ay;
}

// Walks the edge from (x0, y0) to (x1, y1), x0 <= x1, columns within 16 bits, exactly as
// the step-by-step walk would: every row from y0 to y1 gets one record. Only rows
// first..last are touched (packed row 0 is row first), and each costs O(1).
//   x-major (ax > ay): row 0 records the start point; row j >= 1 is reached on the column
//     step ceil(j * ax / ay) and records x0 plus that, after that many steps.
//   y-major (ax <= ay): row j records x0 + floor(j * ax / ay) after j steps.
// Both are x0 + floor((j * ax + bias) / ay) with bias ay - 1 or 0, which one loop steps
// through as j * q plus a running remainder of j * r + bias, q and r being ax / ay and
// ax % ay; one loop for both keeps the kind of edge off the branches.
template <class Attr>
[[gnu::always_inline]] inline void Walk(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t first, int64_t last,
                                        Attr& attr) {
    const int64_t ax = x1 - x0, dy = y1 - y0;
    const bool up = dy < 0;
    const int64_t ay = up ? -dy : dy;
    const int64_t jlo = std::max<int64_t>(0, Pick(up, y0 - last, first - y0));
    const int64_t jhi = std::min<int64_t>(ay, Pick(up, y0 - first, last - y0));
    if (jlo > jhi || (ax == 0 && ay == 0)) return;
    const int64_t stride = Pick(up, -2, 2);
    PACKED_GEDGE* row = &Packed_edges[(y0 - first) * 2 + stride * jlo];
    const bool xmajor = ax > ay;
    constexpr bool kColumns = std::is_same_v<Attr, NoAttr>;
    attr.Begin(xmajor ? ax : ay);
    int64_t j = jlo;
    if (j == 0) {
        if constexpr (kColumns) {
            RecordColumn(row, x0, xmajor);
        } else if (xmajor) {
            RecordStart(row, x0, attr);
        } else {
            Record(row, x0, 0, attr);
        }
        if (jhi == 0) return;
        j = 1;
        row += stride;
    }
    int64_t q, r;
    DivideStep(ax, ay, q, r);
    const int64_t bias = Pick(xmajor, ay - 1, 0);
    // x and acc hold row j - 1.
    int64_t x = x0, acc = bias;
    if (j > 1) {
        const int64_t m = j - 1, t = m * r + bias;
        x = x0 + m * q + t / ay;
        acc = t % ay;
    }
    for (; j <= jhi; ++j, row += stride) {
        x += q;
        acc += r;
        const bool carry = acc >= ay;
        x += carry;
        acc -= carry ? ay : 0;
        if constexpr (kColumns) {
            RecordColumn(row, x, false);
        } else {
            Record(row, x, xmajor ? x - x0 : j, attr);
        }
    }
}

}  // namespace edgewalk
