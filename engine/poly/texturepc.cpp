// texturepc.cpp — the perspective-correct textured fill: DrawTEdgepc, DrawTRunpc and PolyFT4pc.
#include <utility>

#include "engine/poly/poly_internal.h"
#include "engine/poly/walk.h"
#include "engine/system/system.h"

// The depth at which a corner's weight 2000 - z becomes zero.
static constexpr int32_t kFarDepth = 2000;

static inline int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
static inline int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// The integer part of a 32-bit accumulator (value * 256) after k steps, truncating toward zero.
static inline int32_t Lerp32(int32_t start, int32_t step, uint64_t k) {
    return int32_t(uint32_t(start) * 256u + uint32_t(k) * uint32_t(step)) / 256;
}

void DrawTEdgepc(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1, int32_t u0, int32_t v0,
                 int32_t u1, int32_t v1) {
    u0 = WrapMul(u0, WrapSub(kFarDepth, z0));
    v0 = WrapMul(v0, WrapSub(kFarDepth, z0));
    u1 = WrapMul(u1, WrapSub(kFarDepth, z1));
    v1 = WrapMul(v1, WrapSub(kFarDepth, z1));
    EDGE_WALK e;
    if (!EdgeOpen(e, x0, y0, x1, y1, z0, z1, u0, u1, v0, v1)) return;
    const int32_t us = LerpStep(u0, u1, e.n), vs = LerpStep(v0, v1, e.n), zs = LerpStep(z0, z1, e.n);
    EdgeWalk(e, [&](GEDGE& g, uint64_t k, bool start) {
        g.u = start ? u0 : Lerp32(u0, us, k);
        g.v = start ? v0 : Lerp32(v0, vs, k);
        g.z = start ? z0 : Lerp32(z0, zs, k);
    });
}

// Reciprocals ceil(2^40 / w) for every weight 1..4000 a depth inside the far plane gives:
// the excess w * m - 2^40 is below w <= 2^12, so for |a| <= 2^23 (every int32 / 256) the
// quotient (|a| * m) >> 40 is |a| / w exactly.
static constexpr int32_t kRecipWeights = 4000;
static constexpr int32_t kRecipShift = 40;
static constexpr auto kWeightRecip = [] {
    struct {
        uint64_t m[kRecipWeights + 1];
    } t{};
    for (uint64_t w = 1; w <= uint64_t(kRecipWeights); w++) t.m[w] = ((uint64_t(1) << kRecipShift) + w - 1) / w;
    return t;
}();

// (acc / 256) / w, both divisions truncating toward zero; a weight of 0 divides by nothing.
int32_t PerspectiveCoordinatePlain(uint32_t acc, int32_t w) {
    const int32_t a = int32_t(acc) / 256;
    return w != 0 ? a / w : a;
}

static inline bool HasReciprocal(int32_t w) { return uint32_t(w - 1) < uint32_t(kRecipWeights); }

// PerspectiveCoordinatePlain by the reciprocal of w: the two truncating divisions are one
// division of |acc| >> 8 (at most 2^23) by w, with the sign of acc put back.
static inline int32_t Coordinate(uint32_t acc, int32_t w) {
    if (!HasReciprocal(w)) [[unlikely]]
        return PerspectiveCoordinatePlain(acc, w);
    const uint32_t sign = uint32_t(int32_t(acc) >> 31);
    const uint32_t mag = ((acc ^ sign) - sign) >> 8;
    const uint32_t q = uint32_t((uint64_t(mag) * kWeightRecip.m[w]) >> kRecipShift);
    return int32_t((q ^ sign) - sign);
}

int32_t PerspectiveCoordinate(uint32_t acc, int32_t w) { return Coordinate(acc, w); }

// Orders the ends and opens the span; false when nothing of it is visible.
static inline bool PcRunOpen(SPAN& sp, int32_t y, int32_t& x0, int32_t& x1, int32_t& u0, int32_t& v0, int32_t& z0,
                             int32_t& u1, int32_t& v1, int32_t& z1) {
    if (x0 == x1) return false;
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(u0, u1);
        std::swap(v0, v1);
        std::swap(z0, z1);
    }
    return SpanOpen(sp, y, x0, x1);
}

// True when all n + 1 values acc, acc + step, ... of a span's accumulator lie in 0..2^31 - 1:
// they move linearly, so both ends inside means no wrap and no sign anywhere between.
static inline bool StaysNonNegative(uint32_t acc, int32_t step, int64_t n) {
    const int64_t first = int32_t(acc), last = first + n * step;
    return first >= 0 && last >= 0 && last <= INT32_MAX;
}

// The span's pixels by the general rule, each coordinate divided by divide(acc, w).
template <int32_t (*divide)(uint32_t, int32_t)>
static inline void PcPixels(uint8_t* p, const SPAN& sp, uint32_t ua, uint32_t va, uint32_t za, int32_t us, int32_t vs,
                            int32_t zs) {
    const uint8_t* t = t_page;
    for (int32_t x = sp.a; x <= sp.b; x++) {
        const int32_t w = kFarDepth - int32_t(za) / 256;
        const int32_t U = divide(ua, w), V = divide(va, w);
        p[x] = t[((uint32_t(V) << 8) + uint32_t(U)) & 0xFFFF];
        ua += uint32_t(us);
        va += uint32_t(vs);
        za += uint32_t(zs);
    }
}

// A weight of 0 leaves the weighted coordinates undivided and a negative one divides by it
// as it stands; either way the texel offset is taken within the 64 KB page.
void DrawTRunpc(int32_t y, int32_t x0, int32_t x1, int32_t u0, int32_t v0, int32_t z0, int32_t u1, int32_t v1,
                int32_t z1) {
    SPAN sp;
    if (!PcRunOpen(sp, y, x0, x1, u0, v0, z0, u1, v1, z1)) return;
    const int32_t us = SpanStep(sp, u0, u1), vs = SpanStep(sp, v0, v1), zs = SpanStep(sp, z0, z1);
    uint32_t ua = SpanStart(sp, u0, us), va = SpanStart(sp, v0, vs), za = SpanStart(sp, z0, zs);
    const uint8_t* t = t_page;
    uint8_t* p = d_buffer + y * 320;
    const int64_t n = sp.b - sp.a;
    if (StaysNonNegative(ua, us, n) && StaysNonNegative(va, vs, n) && StaysNonNegative(za, zs, n) &&
        HasReciprocal(kFarDepth - int32_t(za >> 8)) &&
        HasReciprocal(kFarDepth - int32_t((int64_t(za) + n * zs) >> 8))) {
        // The usual span in front of the far plane: no signs, and the weight, monotone along
        // the span, has a reciprocal at both ends and so everywhere between.
        for (int32_t x = sp.a; x <= sp.b; x++) {
            const uint64_t m = kWeightRecip.m[kFarDepth - int32_t(za >> 8)];
            const uint32_t U = uint32_t(((ua >> 8) * m) >> kRecipShift), V = uint32_t(((va >> 8) * m) >> kRecipShift);
            p[x] = t[((V << 8) + U) & 0xFFFF];
            ua += uint32_t(us);
            va += uint32_t(vs);
            za += uint32_t(zs);
        }
        return;
    }
    PcPixels<Coordinate>(p, sp, ua, va, za, us, vs, zs);
}

void DrawTRunpcPlain(int32_t y, int32_t x0, int32_t x1, int32_t u0, int32_t v0, int32_t z0, int32_t u1, int32_t v1,
                     int32_t z1) {
    SPAN sp;
    if (!PcRunOpen(sp, y, x0, x1, u0, v0, z0, u1, v1, z1)) return;
    const int32_t us = SpanStep(sp, u0, u1), vs = SpanStep(sp, v0, v1), zs = SpanStep(sp, z0, z1);
    const uint32_t ua = SpanStart(sp, u0, us), va = SpanStart(sp, v0, vs), za = SpanStart(sp, z0, zs);
    PcPixels<PerspectiveCoordinatePlain>(d_buffer + y * 320, sp, ua, va, za, us, vs, zs);
}

void PolyFT4pc(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2,
               int32_t z2, int32_t x3, int32_t y3, int32_t z3, const UVINFO* uvinfo) {
    const UVINFO& t = *uvinfo;
    const int32_t x[4] = {x0, x1, x2, x3}, y[4] = {y0, y1, y2, y3}, z[4] = {z0, z1, z2, z3};
    FillPolygon<4>(
        y,
        [&](int32_t i, int32_t j) {
            DrawTEdgepc(x[i], y[i], z[i], x[j], y[j], z[j], CornerU(t, i), CornerV(t, i), CornerU(t, j), CornerV(t, j));
        },
        [&](int32_t row, const GEDGE& l, const GEDGE& r) { DrawTRunpc(row, l.x, r.x, l.u, l.v, l.z, r.u, r.v, r.z); });
}
