// edge.cpp — the row window of the edge buffer: which rows a polygon records and draws; the fast
// fills' edge walk.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fastpoly/edgewalk.h"
#include "engine/poly/quadfill.h"
#include "engine/poly/walk.h"

EDGE_WINDOW edge_window = {0, 199};

#if QUAD_LANES
bool quadfill::use_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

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

// The plain walk of every edge, for the quads that the lanes below do not take.
static void OutlineByWalk(const int32_t* x, const int32_t* y, OUTLINE& o) {
    uint64_t* const buffer = Rows;
    // A row at a time: a call of memset costs more than these few rows.
#if defined(__SSE2__)
    for (int32_t r = 0; r < o.rows; r++) _mm_store_si128(reinterpret_cast<__m128i*>(buffer + 2 * r), _mm_setzero_si128());
#else
    std::memset(buffer, 0, size_t(o.rows) * 2 * sizeof(uint64_t));
#endif
    const int32_t last = o.first + o.rows - 1;
    o.swap = 0;
    for (int32_t i = 0; i < 4; i++) {
        const int32_t j = (i + 1) % 4;
        // The walk runs towards increasing x.
        const bool swap = x[i] > x[j];
        const int32_t a = swap ? j : i, b = swap ? i : j;
        o.n[i] = std::max(x[b] - x[a], std::abs(y[b] - y[a]));
        o.swap |= uint32_t(swap) << (4 * i);
        if (o.n[i] != 0) Walk(buffer, o.first, last, uint32_t(i), x[a], y[a], x[b], y[b]);
    }
}

#if QUAD_LANES
namespace {

// A quad wholly on the screen has its edges walked together, eight rows to a register, row R
// (relative to the top) in lane R. An edge runs towards increasing x from (sx, sy) and covers rows
// lo..hi; row R lies j = s (R - sy) rows along it (s = -1 when it runs up) and records column sx +
// floor(N / by), N = j * ax + bias, by = max(ay, 1), bias = by - 1 on an x-major edge, else 0. N is
// linear in R and below 65536 (ax <= 319, ay <= 200), so the high half of N * floor(65535 / by)
// falls short of the quotient by at most one (by N / 65536 < 1), and the remainder tells which. The
// step count is that quotient on an x-major edge, j otherwise.
enum QUAD_FIELD {
    kLo1, kHi1,  // rows lo - 1 and hi + 1
    kTn, kCn,    // N = R * tn + cn
    kM, kBy,     // floor(65535 / by) and by
    kCb,         // the column less the quotient, plus one, biased
    kSt,         // the row that records by the strict rule (the start of an x-major edge), or -1
    kXm,         // all ones on an x-major edge
    kTk, kCk,    // the step count less (quotient - 1 on an x-major edge) is R * tk + ck
    kFields
};
struct QUAD_EDGE {
    __m128i f[kFields];
};

inline __m128i Blend(__m128i pick, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(pick, a), _mm_andnot_si128(pick, b));
}

// The rows of a block: each slot's column, and its step count plus 4096 times its edge number (on
// the screen a count stays below 320).
struct QUAD_ROWS {
    __m128i lcol, lk, rcol, rk;
};

// An edge's column and step count on rows R, and the rows it records on.
struct EDGE_AT {
    __m128i col, k, on;
};

template <bool Counts>
[[gnu::always_inline]] inline EDGE_AT At(const QUAD_EDGE& c, __m128i R) {
    const __m128i N = _mm_add_epi16(_mm_mullo_epi16(R, c.f[kTn]), c.f[kCn]);
    const __m128i f = _mm_mulhi_epu16(N, c.f[kM]);
    // The quotient less one: f, or f - 1 where the remainder shows no carry due.
    const __m128i g = _mm_add_epi16(f, _mm_cmpgt_epi16(c.f[kBy], _mm_sub_epi16(N, _mm_mullo_epi16(f, c.f[kBy]))));
    EDGE_AT at;
    at.col = _mm_add_epi16(g, c.f[kCb]);
    at.k = _mm_setzero_si128();
    if (Counts) at.k = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(g, c.f[kXm]), _mm_mullo_epi16(R, c.f[kTk])), c.f[kCk]);
    at.on = _mm_and_si128(_mm_cmpgt_epi16(R, c.f[kLo1]), _mm_cmpgt_epi16(c.f[kHi1], R));
    return at;
}

// The rows whose left slot (to_left) or right slot (to_right) takes an edge's entry, by the plain
// rule, the slots holding columns lcol and rcol. Every column is 0 or more, so a left slot once
// taken stays.
struct SLOTS {
    __m128i to_left, to_right;
};

[[gnu::always_inline]] inline SLOTS Slots(__m128i lcol, __m128i rcol, const EDGE_AT& at, const QUAD_EDGE& c,
                                          __m128i R) {
    const __m128i taken = _mm_srai_epi16(lcol, 15);
    // The start of an x-major edge does not replace a column on the right.
    const __m128i strict = _mm_andnot_si128(_mm_cmpeq_epi16(rcol, _mm_setzero_si128()), _mm_cmpeq_epi16(R, c.f[kSt]));
    return {_mm_andnot_si128(taken, at.on),
            _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi16(lcol, at.col), strict), _mm_and_si128(at.on, taken))};
}

// Edge e of c on rows R into the block; edge 0 finds the rows empty.
template <bool Counts, int32_t e>
[[gnu::always_inline]] inline void QuadEdge(QUAD_ROWS& b, const QUAD_EDGE& c, __m128i R) {
    const EDGE_AT at = At<Counts>(c, R);
    if (e == 0) {
        b.lcol = _mm_and_si128(at.on, at.col);
        b.lk = _mm_and_si128(at.on, at.k);
        b.rcol = b.rk = _mm_setzero_si128();
        return;
    }
    const SLOTS to = Slots(b.lcol, b.rcol, at, c, R);
    b.lcol = _mm_or_si128(b.lcol, _mm_and_si128(to.to_left, at.col));
    b.rcol = Blend(to.to_right, at.col, b.rcol);
    if (Counts) {
        b.lk = _mm_or_si128(b.lk, _mm_and_si128(to.to_left, at.k));
        b.rk = Blend(to.to_right, at.k, b.rk);
    }
}

// The block's eight rows of entries: column, step count, edge number and 0 in the four 16-bit
// words, left then right.
inline void QuadStore(uint64_t* rows, const QUAD_ROWS& b) {
    const __m128i zero = _mm_setzero_si128();
    auto entries = [zero](__m128i c, __m128i n, __m128i id, __m128i* out) {
        const __m128i lo = _mm_unpacklo_epi16(c, n), hi = _mm_unpackhi_epi16(c, n);
        const __m128i ilo = _mm_unpacklo_epi16(id, zero), ihi = _mm_unpackhi_epi16(id, zero);
        out[0] = _mm_unpacklo_epi32(lo, ilo);
        out[1] = _mm_unpackhi_epi32(lo, ilo);
        out[2] = _mm_unpacklo_epi32(hi, ihi);
        out[3] = _mm_unpackhi_epi32(hi, ihi);
    };
    __m128i left[4], right[4];
    const __m128i count = _mm_set1_epi16(0x0FFF);
    entries(b.lcol, _mm_and_si128(b.lk, count), _mm_srli_epi16(b.lk, 12), left);
    entries(b.rcol, _mm_and_si128(b.rk, count), _mm_srli_epi16(b.rk, 12), right);
    __m128i* out = reinterpret_cast<__m128i*>(rows);
    for (int32_t i = 0; i < 4; i++) {
        _mm_store_si128(out + 2 * i, _mm_unpacklo_epi64(left[i], right[i]));
        _mm_store_si128(out + 2 * i + 1, _mm_unpackhi_epi64(left[i], right[i]));
    }
}

template <int32_t e>
inline QUAD_EDGE Spread(const __m128i* lanes) {
    QUAD_EDGE c;
    for (int32_t i = 0; i < kFields; i++) c.f[i] = _mm_shuffle_epi32(lanes[i], e * 0x55);
    return c;
}

template <bool Counts>
inline void QuadBlock(uint64_t* rows, const QUAD_EDGE* edge, __m128i R) {
    QUAD_ROWS b;
    QuadEdge<Counts, 0>(b, edge[0], R);
    QuadEdge<Counts, 1>(b, edge[1], R);
    QuadEdge<Counts, 2>(b, edge[2], R);
    QuadEdge<Counts, 3>(b, edge[3], R);
    QuadStore(rows, b);
}

}  // namespace

// Each edge's lanes for the quad of corners p (16-bit lanes: columns in 0..3, rows in 4..7),
// wholly on the screen, o.first being its top row; sets o.n and o.swap.
static void EdgeLanes(__m128i p, OUTLINE& o, QUAD_EDGE* edge) {
    // Every value twice, edge e in lanes 2e and 2e + 1: a shuffle of 32-bit lanes spreads an edge's.
    const __m128i x0 = _mm_unpacklo_epi16(p, p);
    const __m128i y0 = _mm_sub_epi16(_mm_unpackhi_epi16(p, p), _mm_set1_epi16(int16_t(o.first)));
    const __m128i x1 = _mm_shuffle_epi32(x0, _MM_SHUFFLE(0, 3, 2, 1)), y1 = _mm_shuffle_epi32(y0, _MM_SHUFFLE(0, 3, 2, 1));
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), none = _mm_set1_epi16(-1);
    const __m128i swap = _mm_cmpgt_epi16(x0, x1);
    const __m128i sx = _mm_min_epi16(x0, x1);
    const __m128i sy = Blend(swap, y1, y0);
    const __m128i dx = _mm_sub_epi16(x1, x0), dy = _mm_sub_epi16(y1, y0);
    const __m128i ax = _mm_max_epi16(dx, _mm_sub_epi16(zero, dx)), ay = _mm_max_epi16(dy, _mm_sub_epi16(zero, dy));
    const __m128i n = _mm_max_epi16(ax, ay);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o.n), _mm_srai_epi32(n, 16));
    o.swap = uint32_t(_mm_movemask_epi8(swap));
    const __m128i xm = _mm_cmpgt_epi16(ax, ay);
    const __m128i by = _mm_max_epi16(ay, one);
    const __m128i bias = _mm_and_si128(xm, _mm_sub_epi16(by, one));
    // s: -1 where the walk runs up, that is where the start lies below the end.
    const __m128i s = _mm_or_si128(_mm_cmpgt_epi16(sy, Blend(swap, y0, y1)), one);
    // floor(65535 / by) in single precision: exact, as a quotient that is not whole lies at least
    // 1 / by from the next whole one, farther than its rounding.
    const __m128 k65535 = _mm_set1_ps(65535.0f);
    const __m128i mlo = _mm_cvttps_epi32(_mm_div_ps(k65535, _mm_cvtepi32_ps(_mm_unpacklo_epi16(by, zero))));
    const __m128i mhi = _mm_cvttps_epi32(_mm_div_ps(k65535, _mm_cvtepi32_ps(_mm_unpackhi_epi16(by, zero))));
    const __m128i tn = _mm_mullo_epi16(s, ax);
    const __m128i sj = _mm_mullo_epi16(s, sy);  // j = s * R - sj
    __m128i lanes[kFields];
    lanes[kLo1] = Blend(_mm_cmpeq_epi16(n, zero), _mm_set1_epi16(0x7FFF), _mm_sub_epi16(_mm_min_epi16(y0, y1), one));
    lanes[kHi1] = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(y0, y1), _mm_set1_epi16(int16_t(o.rows - 1))), one);
    lanes[kTn] = tn;
    lanes[kCn] = _mm_sub_epi16(bias, _mm_mullo_epi16(tn, sy));
    // 0..65535 through the signed pack.
    const __m128i half = _mm_set1_epi32(32768);
    lanes[kM] = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(mlo, half), _mm_sub_epi32(mhi, half)), _mm_set1_epi16(-32768));
    lanes[kBy] = by;
    lanes[kCb] = _mm_add_epi16(sx, _mm_set1_epi16(int16_t(kColumnBias + 1)));
    lanes[kSt] = Blend(xm, sy, none);
    lanes[kXm] = xm;
    lanes[kTk] = _mm_andnot_si128(xm, s);
    lanes[kCk] = Blend(xm, one, _mm_sub_epi16(zero, sj));
    edge[0] = Spread<0>(lanes), edge[1] = Spread<1>(lanes), edge[2] = Spread<2>(lanes), edge[3] = Spread<3>(lanes);
}

// The corners as 16-bit lanes p (columns in 0..3, rows in 4..7), within reach; first is the top row.
template <bool Counts>
static void OutlineInLanes(__m128i p, OUTLINE& o) {
    QUAD_EDGE edge[4];
    EdgeLanes(p, o, edge);
    // The entries carry the edge number, times 4096 beside the step count.
    for (int32_t e = 1; e < 4; e++) edge[e].f[kCk] = _mm_add_epi16(edge[e].f[kCk], _mm_set1_epi16(int16_t(e << 12)));
    uint64_t* rows = Rows;
    __m128i R = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t base = 0; base < o.rows; base += 8, rows += 16, R = _mm_add_epi16(R, _mm_set1_epi16(8)))
        QuadBlock<Counts>(rows, edge, R);
}

// The spans of a block's rows: each slot's column and attribute values.
template <int32_t Attrs>
struct SPAN_ROWS {
    __m128i lcol, rcol;
    __m128i l[Attrs], r[Attrs];
};

// An edge's start accumulator and step of each attribute, in all eight lanes.
template <int32_t Attrs>
struct EDGE_VALUES {
    __m128i base[Attrs], step[Attrs];
};

// Edge e of c on rows R into the block with its attribute values after k steps, the values the
// walk records; edge 0 finds the rows empty.
template <int32_t Attrs, int32_t e>
[[gnu::always_inline]] inline void SpanEdge(SPAN_ROWS<Attrs>& b, const QUAD_EDGE& c, const EDGE_VALUES<Attrs>& a,
                                            __m128i R) {
    const EDGE_AT at = At<true>(c, R);
    __m128i value[Attrs];
    for (int32_t i = 0; i < Attrs; i++)
        value[i] = _mm_srli_epi16(_mm_add_epi16(a.base[i], _mm_mullo_epi16(a.step[i], at.k)), 8);
    if (e == 0) {
        b.lcol = _mm_and_si128(at.on, at.col);
        b.rcol = _mm_setzero_si128();
        for (int32_t i = 0; i < Attrs; i++) b.l[i] = _mm_and_si128(at.on, value[i]), b.r[i] = _mm_setzero_si128();
        return;
    }
    const SLOTS to = Slots(b.lcol, b.rcol, at, c, R);
    b.lcol = _mm_or_si128(b.lcol, _mm_and_si128(to.to_left, at.col));
    b.rcol = Blend(to.to_right, at.col, b.rcol);
    for (int32_t i = 0; i < Attrs; i++) {
        b.l[i] = _mm_or_si128(b.l[i], _mm_and_si128(to.to_left, value[i]));
        b.r[i] = Blend(to.to_right, value[i], b.r[i]);
    }
}

// The eight 16-bit lanes of f[0..7] as eight records, record i holding lane i of each.
[[gnu::always_inline]] inline void Transpose(const __m128i* f, __m128i* out) {
    const __m128i t0 = _mm_unpacklo_epi16(f[0], f[1]), t1 = _mm_unpackhi_epi16(f[0], f[1]);
    const __m128i t2 = _mm_unpacklo_epi16(f[2], f[3]), t3 = _mm_unpackhi_epi16(f[2], f[3]);
    const __m128i t4 = _mm_unpacklo_epi16(f[4], f[5]), t5 = _mm_unpackhi_epi16(f[4], f[5]);
    const __m128i t6 = _mm_unpacklo_epi16(f[6], f[7]), t7 = _mm_unpackhi_epi16(f[6], f[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    _mm_store_si128(out + 0, _mm_unpacklo_epi64(u0, u4));
    _mm_store_si128(out + 1, _mm_unpackhi_epi64(u0, u4));
    _mm_store_si128(out + 2, _mm_unpacklo_epi64(u1, u5));
    _mm_store_si128(out + 3, _mm_unpackhi_epi64(u1, u5));
    _mm_store_si128(out + 4, _mm_unpacklo_epi64(u2, u6));
    _mm_store_si128(out + 5, _mm_unpackhi_epi64(u2, u6));
    _mm_store_si128(out + 6, _mm_unpacklo_epi64(u3, u7));
    _mm_store_si128(out + 7, _mm_unpackhi_epi64(u3, u7));
}

// The slots of a block's eight rows, edge after edge.
template <int32_t Attrs>
[[gnu::always_inline]] inline void SpanSlots(SPAN_ROWS<Attrs>& b, const QUAD_EDGE* edge, const EDGE_VALUES<Attrs>* values, __m128i R) {
    SpanEdge<Attrs, 0>(b, edge[0], values[0], R);
    SpanEdge<Attrs, 1>(b, edge[1], values[1], R);
    SpanEdge<Attrs, 2>(b, edge[2], values[2], R);
    SpanEdge<Attrs, 3>(b, edge[3], values[3], R);
}

// The block's eight rows as span records from its slots: OpenRow's span of each, worked out for
// the eight at once.
template <int32_t Attrs>
[[gnu::always_inline]] inline void SpanBlock(__m128i* out, const SPAN_ROWS<Attrs>& b) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    // The columns as signed values; an empty slot reads as -32768.
    const __m128i cl = _mm_xor_si128(b.lcol, _mm_set1_epi16(-32768)), cr = _mm_xor_si128(b.rcol, _mm_set1_epi16(-32768));
    const __m128i flip = _mm_cmpgt_epi16(cl, cr);
    const __m128i a = _mm_min_epi16(cl, cr), e = _mm_max_epi16(cl, cr);
    // Both columns above 0 and apart; on the screen, both lie in 0..319, so the span is not cut.
    const __m128i draws = _mm_andnot_si128(_mm_cmpeq_epi16(a, e), _mm_and_si128(_mm_cmpgt_epi16(cl, zero), _mm_cmpgt_epi16(cr, zero)));
    __m128i f[8];
    f[3] = a;
    f[7] = _mm_and_si128(draws, _mm_sub_epi16(e, _mm_sub_epi16(a, one)));
    // The steps' divisor n / 256 (see Steps), n at least 1 on rows that draw nothing.
    const __m128i n = _mm_max_epi16(_mm_sub_epi16(e, a), one);
    const __m128 scale = _mm_set1_ps(1.0f / 256);
    const __m128 nlo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(n, zero)), scale);
    const __m128 nhi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(n, zero)), scale);
    for (int32_t i = 0; i < 3; i++) {
        if (i >= Attrs) {
            f[i] = f[4 + i] = zero;
            continue;
        }
        const __m128i t = _mm_and_si128(_mm_xor_si128(b.l[i], b.r[i]), flip);
        const __m128i lo = _mm_xor_si128(b.l[i], t), d = _mm_sub_epi16(_mm_xor_si128(b.r[i], t), lo);
        f[i] = _mm_slli_epi16(lo, 8);
        f[4 + i] = Low16(Truncate(_mm_div_ps(LowFloats(d), nlo)), Truncate(_mm_div_ps(HighFloats(d), nhi)));
    }
    Transpose(f, out);
}

template <int32_t Attrs>
[[gnu::always_inline]] inline void SpansInLanesBody(__m128i p, const LANES4* attr, OUTLINE& o) {
    QUAD_EDGE edge[4];
    EdgeLanes(p, o, edge);
    EDGES edges;
    SetEdges(edges, attr, o);
    EDGE_VALUES<Attrs> values[4];
    for (int32_t e = 0; e < 4; e++) {
        const LANES4 base = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(edges.base + e));
        const LANES4 step = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(edges.step + e));
        values[e].base[0] = Spread<0>(base), values[e].step[0] = Spread<0>(step);
        if (Attrs > 1) values[e].base[1] = Spread<1>(base), values[e].step[1] = Spread<1>(step);
        if (Attrs > 2) values[e].base[2] = Spread<2>(base), values[e].step[2] = Spread<2>(step);
    }
    __m128i* out = reinterpret_cast<__m128i*>(Rows);
    __m128i R = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    // Every block's slots first, then every block's records: a block of either stage alone is
    // short enough for the next one's to be under way beside it.
    SPAN_ROWS<Attrs> slots[25];  // 200 rows
    const int32_t blocks = (o.rows + 7) / 8;
    for (int32_t i = 0; i < blocks; i++, R = _mm_add_epi16(R, _mm_set1_epi16(8))) SpanSlots<Attrs>(slots[i], edge, values, R);
    for (int32_t i = 0; i < blocks; i++) SpanBlock<Attrs>(out + 8 * i, slots[i]);
}

// Compiled twice: for SSE2, and for AVX2, chosen at run time (use_avx2), whose three-operand forms
// of the same instructions spare most of the register copies that SSE2's two-operand forms need.
template <int32_t Attrs>
static void SpansInLanes(__m128i p, const LANES4* attr, OUTLINE& o) {
    SpansInLanesBody<Attrs>(p, attr, o);
}

template <int32_t Attrs>
[[gnu::target("avx2")]] static void SpansInLanesAvx2(__m128i p, const LANES4* attr, OUTLINE& o) {
    SpansInLanesBody<Attrs>(p, attr, o);
}
#endif

// Where a quad lies: a corner beyond kReach, no row on the screen, wholly on the screen (columns
// 0..319, rows 0..200), or none of these. Sets o.first and o.rows but where a corner lies beyond.
enum QUAD_PLACE { kBeyondReach, kNoRows, kOnScreen, kInReach };

#if defined(__SSE2__)
typedef __m128i CORNER_LANES;  // the corners' columns in 16-bit lanes 0..3, their rows in 4..7
#else
struct CORNER_LANES {};
#endif

static inline QUAD_PLACE Place(const int32_t* x, const int32_t* y, OUTLINE& o, CORNER_LANES& p) {
#if defined(__SSE2__)
    const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i high = _mm_set1_epi32(kReach), low = _mm_set1_epi32(-kReach);
    const __m128i beyond = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(vx, high), _mm_cmpgt_epi32(low, vx)),
                                        _mm_or_si128(_mm_cmpgt_epi32(vy, high), _mm_cmpgt_epi32(low, vy)));
    if (_mm_movemask_epi8(beyond) != 0) return kBeyondReach;
    // The least and greatest of the columns and of the rows in every lane of their four.
    p = _mm_packs_epi32(vx, vy);
    const __m128i p1 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0x4E), 0x4E);
    __m128i lo = _mm_min_epi16(p, p1), hi = _mm_max_epi16(p, p1);
    lo = _mm_min_epi16(lo, _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xB1), 0xB1));
    hi = _mm_max_epi16(hi, _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xB1), 0xB1));
    const int32_t top = int16_t(_mm_extract_epi16(lo, 4)), bot = int16_t(_mm_extract_epi16(hi, 4));
#else
    (void)p;
    int32_t top = y[0], bot = y[0];
    for (int32_t i = 0; i < 4; i++) {
        if (x[i] < -kReach || x[i] > kReach || y[i] < -kReach || y[i] > kReach) return kBeyondReach;
        top = std::min(top, y[i]);
        bot = std::max(bot, y[i]);
    }
#endif
    o.first = std::max(top, 0);
    o.rows = std::min(bot - 1, 199) - o.first + 1;
    if (o.rows <= 0) {  // no height, or no row on the screen: nothing more is set
        o.rows = 0;
        return kNoRows;
    }
#if defined(__SSE2__)
    const __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(_mm_setzero_si128(), lo),
                                         _mm_cmpgt_epi16(hi, _mm_setr_epi16(319, 319, 319, 319, 200, 200, 200, 200)));
    if (_mm_movemask_epi8(outside) == 0) return kOnScreen;
#endif
    return kInReach;
}

template <bool Counts>
bool Outline(const int32_t* x, const int32_t* y, OUTLINE& o) {
    CORNER_LANES p;
    switch (Place(x, y, o, p)) {
        case kBeyondReach: return false;
        case kNoRows: return true;
#if QUAD_LANES
        case kOnScreen: OutlineInLanes<Counts>(p, o); return true;
#endif
        default: break;
    }
    OutlineByWalk(x, y, o);
    return true;
}

template bool Outline<true>(const int32_t*, const int32_t*, OUTLINE&);
template bool Outline<false>(const int32_t*, const int32_t*, OUTLINE&);

#if QUAD_LANES
template <int32_t Attrs>
bool OutlineSpans(const int32_t* x, const int32_t* y, const LANES4* attr, OUTLINE& o) {
    CORNER_LANES p;
    switch (Place(x, y, o, p)) {
        case kNoRows: return true;
        case kOnScreen:
            if (use_avx2)
                SpansInLanesAvx2<Attrs>(p, attr, o);
            else
                SpansInLanes<Attrs>(p, attr, o);
            return true;
        default: return false;
    }
}

template bool OutlineSpans<2>(const int32_t*, const int32_t*, const LANES4*, OUTLINE&);
template bool OutlineSpans<3>(const int32_t*, const int32_t*, const LANES4*, OUTLINE&);
#endif

}  // namespace quadfill
