// fastgt.cpp — the fast texel-plus-shade edge and span: 8.8 interpolation in 16-bit steps
// that take the shorter way around 0..255, and each pixel a texel plus the shade's upper
// four bits.
#include <algorithm>

#include "engine/fastpoly/edgewalk.h"
#include "engine/fastpoly/fastpoly.h"
#include "engine/system/system.h"

namespace {

// The step of one 8-bit quantity over n pixels or rows: its difference as a signed byte,
// so the walk goes the shorter way round, times 256, divided in 16 bits.
inline uint16_t Step(uint8_t start, uint8_t end, int32_t n) {
    const int32_t d = int8_t(uint8_t(end - start));
    return uint16_t(int16_t(int32_t(int16_t(d * 256)) / int32_t(int16_t(n))));
}

// Shade, u and v of the edge being walked: start values, 16-bit steps, and the 8.8
// accumulators after k steps (the 16-bit sums wrap, so k * step modulo 2^16 is exact).
struct GTAttr {
    uint8_t c0, u0, v0, c1, u1, v1;
    uint16_t sc = 0, su = 0, sv = 0;
    void Begin(int64_t n) {
        sc = Step(c0, c1, int32_t(n));
        su = Step(u0, u1, int32_t(n));
        sv = Step(v0, v1, int32_t(n));
    }
    static uint8_t After(uint8_t start, uint16_t step, int64_t k) {
        return uint8_t(uint16_t((start << 8) + uint32_t(uint16_t(k)) * step) >> 8);
    }
    void Put(PACKED_GEDGE* e, int64_t k) const {
        e->col = After(c0, sc, k);
        e->u = After(u0, su, k);
        e->v = After(v0, sv, k);
    }
    void PutStart(PACKED_GEDGE* e) const {
        e->col = c0;
        e->u = u0;
        e->v = v0;
    }
};

}  // namespace

// Positions in 16 bits, rows as packed-row indices; records on rows outside the packed
// rows are dropped. The end points are exchanged also when x0 = x1, which changes the
// direction the attributes are interpolated in.
void ASMDRAWGTEDGE(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                   uint8_t c0, uint8_t c1) {
    int32_t ax = int16_t(x0), ay = int16_t(y0), bx = int16_t(x1), by = int16_t(y1);
    GTAttr attr{c0, uint8_t(u0), uint8_t(v0), c1, uint8_t(u1), uint8_t(v1)};
    if (ax >= bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
        std::swap(attr.c0, attr.c1);
        std::swap(attr.u0, attr.u1);
        std::swap(attr.v0, attr.v1);
    }
    edgewalk::Walk(ax, ay, bx, by, 0, 199, attr);
}

// Pixels x0 .. x1 - 1 of row y. Rows off the screen draw nothing and pixels off it are
// skipped, their steps still taken, so the visible ones keep their values.
void ASMDRAWGTRUN(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1, uint8_t c0,
                  uint8_t c1) {
    int32_t a = int16_t(x0), b = int16_t(x1);
    if (a == b) return;
    if (a > b) {
        std::swap(a, b);
        std::swap(u0, u1);
        std::swap(v0, v1);
        std::swap(c0, c1);
    }
    const int32_t row = int16_t(y);
    if (row < 0 || row >= 200) return;
    const int32_t length = b - a;
    const uint16_t sc = Step(c0, c1, length), su = Step(u0, u1, length), sv = Step(v0, v1, length);
    uint16_t ac = uint16_t(c0 << 8), au = uint16_t(u0 << 8), av = uint16_t(v0 << 8);
    const int32_t from = std::max(a, 0), to = std::min(b, 320);
    if (from >= to) return;
    if (from > a) {
        const uint16_t k = uint16_t(from - a);
        ac = uint16_t(ac + uint32_t(k) * sc);
        au = uint16_t(au + uint32_t(k) * su);
        av = uint16_t(av + uint32_t(k) * sv);
    }
    uint8_t* p = d_buffer + row * 320 + from;
    const uint8_t* page = t_page;
    for (int32_t x = from; x < to; ++x) {
        const uint8_t texel = page[(av & 0xFF00) | (au >> 8)];
        *p++ = uint8_t(texel + ((ac >> 8) & 0xF0));
        ac = uint16_t(ac + sc);
        au = uint16_t(au + su);
        av = uint16_t(av + sv);
    }
}
