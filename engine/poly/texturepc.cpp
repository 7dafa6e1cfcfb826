// texturepc.cpp — the perspective-correct textured fill: DrawTEdgepc, DrawTRunpc and PolyFT4pc.
#include <algorithm>
#include <cstdlib>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fastpoly/quadfill.h"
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

// The span's pixels on row p from the accumulators at its first visible column.
static inline void PcSpan(uint8_t* p, const SPAN& sp, uint32_t ua, uint32_t va, uint32_t za, int32_t us, int32_t vs,
                          int32_t zs) {
    const uint8_t* t = t_page;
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

// A weight of 0 leaves the weighted coordinates undivided and a negative one divides by it
// as it stands; either way the texel offset is taken within the 64 KB page.
void DrawTRunpc(int32_t y, int32_t x0, int32_t x1, int32_t u0, int32_t v0, int32_t z0, int32_t u1, int32_t v1,
                int32_t z1) {
    SPAN sp;
    if (!PcRunOpen(sp, y, x0, x1, u0, v0, z0, u1, v1, z1)) return;
    const int32_t us = SpanStep(sp, u0, u1), vs = SpanStep(sp, v0, v1), zs = SpanStep(sp, z0, z1);
    PcSpan(d_buffer + y * 320, sp, SpanStart(sp, u0, us), SpanStart(sp, v0, vs), SpanStart(sp, z0, zs), us, vs, zs);
}

void DrawTRunpcPlain(int32_t y, int32_t x0, int32_t x1, int32_t u0, int32_t v0, int32_t z0, int32_t u1, int32_t v1,
                     int32_t z1) {
    SPAN sp;
    if (!PcRunOpen(sp, y, x0, x1, u0, v0, z0, u1, v1, z1)) return;
    const int32_t us = SpanStep(sp, u0, u1), vs = SpanStep(sp, v0, v1), zs = SpanStep(sp, z0, z1);
    const uint32_t ua = SpanStart(sp, u0, us), va = SpanStart(sp, v0, vs), za = SpanStart(sp, z0, zs);
    PcPixels<PerspectiveCoordinatePlain>(d_buffer + y * 320, sp, ua, va, za, us, vs, zs);
}

void PolyFT4pcPlain(const int32_t* x, const int32_t* y, const int32_t* z, const UVINFO& t) {
    FillPolygon<4>(
        y,
        [&](int32_t i, int32_t j) {
            DrawTEdgepc(x[i], y[i], z[i], x[j], y[j], z[j], CornerU(t, i), CornerV(t, i), CornerU(t, j), CornerV(t, j));
        },
        [&](int32_t row, const GEDGE& l, const GEDGE& r) { DrawTRunpc(row, l.x, r.x, l.u, l.v, l.z, r.u, r.v, r.z); });
}

namespace {

// 1/n for n below 512, rounded up by one unit in the last place of double precision: with it
// d * (1/n), truncated, is the truncating quotient d / n for every 32-bit d. The product is within
// 2^31 * 2^-50 = 2^-19 of d / n (the reciprocal's excess and the product's rounding), while a
// quotient that is not whole lies at least 1/n > 2^-9 from every whole number; a whole one is not
// rounded below itself, the exact product being at least as large.
constexpr int32_t kStepReciprocals = 512;
constexpr auto kStepReciprocal = [] {
    struct {
        double r[kStepReciprocals];
    } t{};
    for (int32_t n = 1; n < kStepReciprocals; n++)
        t.r[n] = __builtin_bit_cast(double, __builtin_bit_cast(uint64_t, 1.0 / double(n)) + 1);
    return t;
}();

// d / n, truncating, for 0 <= n <= 32767 (0 only below): by the reciprocal below 512, else a
// 32-bit division; a divisor of 0 gives 0.
inline int32_t PcQuotient(int32_t d, int32_t n) {
    return n < kStepReciprocals ? int32_t(double(d) * kStepReciprocal.r[n]) : d / n;
}

// ((e - s) * 256) / n as LerpStep gives it, for 1 <= n <= 32767, where the difference does not
// wrap.
inline int32_t PcStep(int32_t s, int32_t e, int32_t n) { return PcQuotient((e - s) * 256, n); }

// The edges of the fast form, by edge number: the accumulators (value * 256) at each edge's first
// end and its steps, for u * w, v * w and z.
struct PC_EDGES {
    alignas(16) int32_t base[3][4];
    alignas(16) int32_t step[3][4];
};

// The values an edge recorded with entry e, after k steps. Every value of a polygon of the fast
// form lies between those of its corners, 0 to 255 * 2000 (below 2^19), so no accumulator has a
// sign or wraps, and at k = 0 (the start of an x-major edge too) the value is the start value.
inline void PcValues(const PC_EDGES& g, uint64_t e, int32_t* v) {
    const uint32_t edge = uint32_t(e >> quadfill::kEdgeShift), k = uint16_t(e >> 16);
    for (int32_t i = 0; i < 3; i++) v[i] = int32_t((uint32_t(g.base[i][edge]) + k * uint32_t(g.step[i][edge])) >> 8);
}

// The least weight of the fast form's corners: from it on the weighted coordinates divide by one
// product (below).
constexpr int32_t kLeastWeight = 8;

// One row of the fast form: DrawTRunpc's span between the row's entries, whose columns lie within
// -kReach..kReach. Both lie right of column 0, so the span starts at its left end; the weights
// lie between those of the corners.
inline void PcRow(int32_t y, uint64_t left, uint64_t right, const PC_EDGES& edges) {
    using quadfill::Column;
    if (Column(left) <= 0 || Column(right) <= 0) return;
    const bool swap = Column(right) < Column(left);
    const uint64_t lo = quadfill::Pick(swap, right, left), hi = quadfill::Pick(swap, left, right);
    const int32_t a = Column(lo), b = Column(hi);
    if (a == b || a > 319) return;
    int32_t s[3], e[3];
    PcValues(edges, lo, s);
    PcValues(edges, hi, e);
    const int32_t n = b - a;
    const int32_t us = PcStep(s[0], e[0], n), vs = PcStep(s[1], e[1], n), zs = PcStep(s[2], e[2], n);
    uint32_t ua = uint32_t(s[0]) << 8, va = uint32_t(s[1]) << 8;
    // The weight 2000 - (za >> 8) as wa >> 8, wa counting down from (2000 << 8) + 255 - za.
    uint32_t wa = (uint32_t(kFarDepth) << 8) + 255 - (uint32_t(s[2]) << 8);
    const uint8_t* t = t_page;
    uint8_t* q = d_buffer + y * 320 + a;
    uint8_t* const last = q + (std::min(b, 319) - a);
    do {
        // (ua >> 8) / w is ua / (256 w), which m = ceil(2^40 / w) gives as (ua * m) >> 48: the
        // product stays below 2^27 * 2^37, and its excess ua * (m * w - 2^40) / (w * 2^48) stays
        // below 1 / (256 w), since ua * 256 * w < 2^46.
        const uint64_t m = kWeightRecip.m[wa >> 8];
        const uint32_t U = uint32_t((ua * m) >> 48), V = uint32_t((va * m) >> 48);
        *q = t[((V << 8) + U) & 0xFFFF];
        ua += uint32_t(us);
        va += uint32_t(vs);
        wa -= uint32_t(zs);
    } while (q++ != last);
}

#if defined(__SSE2__)
// Per 32-bit lane: |a|, the larger of a and b, and lane (i + 1) % 4 in lane i.
inline __m128i Abs32(__m128i a) {
    const __m128i sign = _mm_srai_epi32(a, 31);
    return _mm_sub_epi32(_mm_xor_si128(a, sign), sign);
}
inline __m128i Max32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}
inline __m128i Next(__m128i a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 3, 2, 1)); }

// 1/n rounded up as kStepReciprocal's are (n up to 32767 keeps the quotients below exact), for
// the two lanes of n from lane `from`.
template <int32_t from>
inline __m128d Reciprocals(__m128i n) {
    const __m128i pair = from == 0 ? n : _mm_unpackhi_epi64(n, n);
    const __m128d r = _mm_div_pd(_mm_set1_pd(1.0), _mm_cvtepi32_pd(pair));
    return _mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(r), _mm_set1_epi64x(1)));
}
#endif

// True when the corners lie within the fast walk's reach at depths 0..1992 (weights 8..2000).
inline bool PcFast(const int32_t* x, const int32_t* y, const int32_t* z) {
    using quadfill::kReach;
#if defined(__SSE2__)
    const __m128i X = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i Z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z));
    const __m128i reach = _mm_set1_epi32(kReach), near = _mm_set1_epi32(-kReach);
    const __m128i out =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(X, reach), _mm_cmplt_epi32(X, near)),
                                  _mm_or_si128(_mm_cmpgt_epi32(Y, reach), _mm_cmplt_epi32(Y, near))),
                     _mm_or_si128(_mm_cmpgt_epi32(Z, _mm_set1_epi32(kFarDepth - kLeastWeight)), _mm_srai_epi32(Z, 31)));
    return _mm_movemask_epi8(out) == 0;
#else
    for (int32_t i = 0; i < 4; i++)
        if (x[i] < -kReach || x[i] > kReach || y[i] < -kReach || y[i] > kReach ||
            uint32_t(z[i]) > uint32_t(kFarDepth - kLeastWeight))
            return false;
    return true;
#endif
}

// Each edge's set-up as DrawTEdgepc makes it, edge i from corner i to corner (i + 1) % 4, its
// ends ordered so that x runs upwards: the first end picked by a mask, as which way an edge runs
// follows the shapes. An edge of no length records nothing; its steps are not read.
inline void PcEdges(const int32_t* x, const int32_t* y, const int32_t* z, const UVINFO& t, PC_EDGES& g) {
#if defined(__SSE2__)
    // One edge per lane. The weights 8..2000 fill the low 16 bits of their lanes, so the 16-bit
    // multiply-adds take u * w from the texture bytes u0 v0 u1 v1 ... and v * w with the weights
    // moved up.
    const __m128i X = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i Z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z));
    const __m128i W = _mm_sub_epi32(_mm_set1_epi32(kFarDepth), Z);
    const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.u0)), _mm_setzero_si128());
    const __m128i c[3] = {_mm_madd_epi16(uv, W), _mm_madd_epi16(uv, _mm_slli_epi32(W, 16)), Z};
    const __m128i swap = _mm_cmpgt_epi32(X, Next(X));
    const __m128i n = Max32(Abs32(_mm_sub_epi32(Next(X), X)), Abs32(_mm_sub_epi32(Next(Y), Y)));
    const __m128d low = Reciprocals<0>(n), high = Reciprocals<2>(n);
    for (int32_t l = 0; l < 3; l++) {
        const __m128i d = _mm_sub_epi32(Next(c[l]), c[l]);
        const __m128i base = _mm_slli_epi32(_mm_add_epi32(c[l], _mm_and_si128(d, swap)), 8);
        const __m128i e = _mm_slli_epi32(_mm_sub_epi32(_mm_xor_si128(d, swap), swap), 8);
        const __m128i q =
            _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(e), low)),
                               _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(e, e)), high)));
        _mm_store_si128(reinterpret_cast<__m128i*>(g.base[l]), base);
        _mm_store_si128(reinterpret_cast<__m128i*>(g.step[l]), q);
    }
#else
    int32_t c[3][4];
    for (int32_t i = 0; i < 4; i++) {
        c[0][i] = CornerU(t, i) * (kFarDepth - z[i]);
        c[1][i] = CornerV(t, i) * (kFarDepth - z[i]);
        c[2][i] = z[i];
    }
    for (int32_t i = 0; i < 4; i++) {
        const int32_t j = (i + 1) % 4;
        const int32_t swap = -int32_t(x[i] > x[j]);
        const int32_t n = std::max(std::abs(x[j] - x[i]), std::abs(y[j] - y[i]));
        for (int32_t l = 0; l < 3; l++) {
            const int32_t d = c[l][j] - c[l][i];
            g.base[l][i] = (c[l][i] + (d & swap)) * 256;
            g.step[l][i] = n != 0 ? PcQuotient(((d ^ swap) - swap) * 256, n) : 0;
        }
    }
#endif
}

}  // namespace

void PolyFT4pc(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2,
               int32_t z2, int32_t x3, int32_t y3, int32_t z3, const UVINFO* uvinfo) {
    const UVINFO& t = *uvinfo;
    const int32_t x[4] = {x0, x1, x2, x3}, y[4] = {y0, y1, y2, y3}, z[4] = {z0, z1, z2, z3};
    // The fast walk takes the usual corners (PcFast); the plain walk the rest.
    if (!PcFast(x, y, z)) return PolyFT4pcPlain(x, y, z, t);
    PC_EDGES edges;
    PcEdges(x, y, z, t, edges);
    const quadfill::LANES4 none[4] = {};
    if (!quadfill::Fill<4>(x, y, none, [&edges](int32_t row, uint64_t l, uint64_t r, const quadfill::EDGES&) {
            PcRow(row, l, r, edges);
        }))
        PolyFT4pcPlain(x, y, z, t);
}
