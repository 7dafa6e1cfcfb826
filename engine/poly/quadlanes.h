// quadlanes.h — a quad on or near the screen in lanes: its edges' fields, the plain rule's slots
// and the spans' records, a block of rows at a time. Each file that compiles it includes it inside
// an unnamed namespace within quadfill (edge.cpp for SSE2, edge_avx2.cpp for AVX2), so that no
// instruction set's code leaks into another's; so it includes no header of its own.

// A quad whose columns and rows each span at most 319 and 200 (every quad wholly on the screen;
// one reaching past a border, Clipped below, too) has its edges walked together, a block of rows
// to a register, row R (relative to the first row on the screen) in lane R. An edge runs towards increasing x from (sx, sy) and covers rows
// lo..hi; row R lies j = s (R - sy) rows along it (s = -1 when it runs up) and records column sx +
// floor(N / by), N = j * ax + bias, by = max(ay, 1), bias = by - 1 on an x-major edge, else 0. N is
// linear in R and below 65536 (ax <= 319, ay <= 200), so the high half of N * floor(65535 / by)
// falls short of the quotient by at most one (by N / 65536 < 1), and the remainder tells which. The
// step count is that quotient on an x-major edge, j otherwise. Rows off the screen are not worked
// out: N is a function of R, not a running sum.
//
// On the screen every column is 0 or more, so that a slot that holds one is never taken again and
// an empty slot is all zero. Clipped quads may record columns below 0, which the plain rule treats
// as an empty slot that still holds its entry: their slots are replaced rather than merged.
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

// A block of rows in 16-bit lanes: eight rows (LANES8, SSE2) or, where this is built with AVX2,
// sixteen (LANES16: rows 0-7 in the low half, 8-15 in the high half). The unpacks, shuffles and
// conversions of LANES16 work within each half, so a block of sixteen is two blocks of eight side
// by side.
#if defined(__wasm_simd128__)
typedef __m128i LANES8;  // the SSE2 header's own vector type there, of 32-bit elements
#else
typedef long long LANES8 __attribute__((vector_size(16)));
#endif
#if defined(__AVX2__)
typedef long long LANES16 __attribute__((vector_size(32)));
#define LANE_OP(name, op128, op256)                                                  \
    inline LANES8 name(LANES8 a, LANES8 b) { return op128(a, b); }                 \
    inline LANES16 name(LANES16 a, LANES16 b) { return op256(a, b); }
#define LANE_SHIFT(name, op128, op256)                                               \
    template <int32_t n>                                                             \
    inline LANES8 name(LANES8 a) { return op128(a, n); }                            \
    template <int32_t n>                                                             \
    inline LANES16 name(LANES16 a) { return op256(a, n); }
#else
#define LANE_OP(name, op128, op256) \
    inline LANES8 name(LANES8 a, LANES8 b) { return op128(a, b); }
#define LANE_SHIFT(name, op128, op256) \
    template <int32_t n>               \
    inline LANES8 name(LANES8 a) { return op128(a, n); }
#endif
LANE_OP(Add, _mm_add_epi16, _mm256_add_epi16)
LANE_OP(Sub, _mm_sub_epi16, _mm256_sub_epi16)
LANE_OP(MulLo, _mm_mullo_epi16, _mm256_mullo_epi16)
LANE_OP(MulHiU, _mm_mulhi_epu16, _mm256_mulhi_epu16)
LANE_OP(Greater, _mm_cmpgt_epi16, _mm256_cmpgt_epi16)
LANE_OP(Equal, _mm_cmpeq_epi16, _mm256_cmpeq_epi16)
LANE_OP(Min, _mm_min_epi16, _mm256_min_epi16)
LANE_OP(Max, _mm_max_epi16, _mm256_max_epi16)
LANE_OP(And, _mm_and_si128, _mm256_and_si256)
LANE_OP(AndNot, _mm_andnot_si128, _mm256_andnot_si256)
LANE_OP(Or, _mm_or_si128, _mm256_or_si256)
LANE_OP(Xor, _mm_xor_si128, _mm256_xor_si256)
LANE_OP(UnpackLo16, _mm_unpacklo_epi16, _mm256_unpacklo_epi16)
LANE_OP(UnpackHi16, _mm_unpackhi_epi16, _mm256_unpackhi_epi16)
LANE_OP(UnpackLo32, _mm_unpacklo_epi32, _mm256_unpacklo_epi32)
LANE_OP(UnpackHi32, _mm_unpackhi_epi32, _mm256_unpackhi_epi32)
LANE_OP(UnpackLo64, _mm_unpacklo_epi64, _mm256_unpacklo_epi64)
LANE_OP(UnpackHi64, _mm_unpackhi_epi64, _mm256_unpackhi_epi64)
LANE_SHIFT(Srai, _mm_srai_epi16, _mm256_srai_epi16)
LANE_SHIFT(Srli, _mm_srli_epi16, _mm256_srli_epi16)
LANE_SHIFT(Slli, _mm_slli_epi16, _mm256_slli_epi16)
LANE_SHIFT(Srai32, _mm_srai_epi32, _mm256_srai_epi32)
LANE_SHIFT(Slli32, _mm_slli_epi32, _mm256_slli_epi32)
LANE_SHIFT(Srli32, _mm_srli_epi32, _mm256_srli_epi32)
// The low 16 bits of each 32-bit lane of even into the even 16-bit lanes, of odd into the odd.
inline LANES8 Merge16(LANES8 even, LANES8 odd) {
    return _mm_or_si128(_mm_and_si128(even, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(odd, 16));
}
#if defined(__AVX2__)
inline LANES16 Merge16(LANES16 even, LANES16 odd) { return _mm256_blend_epi16(even, _mm256_slli_epi32(odd, 16), 0xAA); }
// Each 16-bit lane of a block of sixteen from t, in each half, by the byte pairs that idx names.
inline LANES16 Lookup(LANES16 t, LANES16 idx) { return _mm256_shuffle_epi8(t, idx); }
// The same for a block of eight, from the low half of t.
inline LANES8 Lookup(LANES16 t, LANES8 idx) { return _mm_shuffle_epi8(_mm256_castsi256_si128(t), idx); }
#endif
#undef LANE_OP
#undef LANE_SHIFT

template <class V>
V Set(int16_t v);
// A block of the 8 lanes of x (all equal) in every lane.
template <class V>
V Wide(LANES8 x);
// Rows 0.. of a block.
template <class V>
V FirstRows();
template <>
inline LANES8 Set(int16_t v) { return _mm_set1_epi16(v); }
template <>
inline LANES8 Wide(LANES8 x) { return x; }
template <>
inline LANES8 FirstRows() { return _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7); }
// 32-bit lanes to single precision and back, truncating; a quotient; a product with s.
inline __m128 Floats(LANES8 a) { return _mm_cvtepi32_ps(a); }
inline LANES8 Truncated(__m128 a) { return Truncate(a); }
inline __m128 Quotient(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
inline __m128 Scaled(__m128 a, float s) { return _mm_mul_ps(a, _mm_set1_ps(s)); }
// Record i of a block (and, of a block of sixteen, record i + 8 from the high half).
inline void StoreRecords(__m128i* out, int32_t i, LANES8 r) { _mm_store_si128(out + i, r); }
#if defined(__AVX2__)
template <>
inline LANES16 Set(int16_t v) { return _mm256_set1_epi16(v); }
template <>
inline LANES16 Wide(LANES8 x) { return _mm256_broadcastsi128_si256(x); }
template <>
inline LANES16 FirstRows() { return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
inline __m256 Floats(LANES16 a) { return _mm256_cvtepi32_ps(a); }
inline LANES16 Truncated(__m256 a) { return _mm256_cvttps_epi32(a); }
inline __m256 Quotient(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
inline __m256 Scaled(__m256 a, float s) { return _mm256_mul_ps(a, _mm256_set1_ps(s)); }
inline void StoreRecords(__m128i* out, int32_t i, LANES16 r) {
    _mm_store_si128(out + i, _mm256_castsi256_si128(r));
    _mm_store_si128(out + i + 8, _mm256_extracti128_si256(r, 1));
}
#endif

template <class V>
inline V Blend(V pick, V a, V b) {
    return Or(And(pick, a), AndNot(pick, b));
}

// An edge's column and step count on rows R, and the rows it records on.
template <class V>
struct EDGE_AT {
    V col, k, on;
};

template <bool Counts, class V>
[[gnu::always_inline]] inline EDGE_AT<V> At(const QUAD_EDGE& c, V R) {
    auto f_ = [&c](int32_t i) { return Wide<V>(c.f[i]); };
    const V N = Add(MulLo(R, f_(kTn)), f_(kCn));
    const V f = MulHiU(N, f_(kM));
    // The quotient less one: f, or f - 1 where the remainder shows no carry due.
    const V g = Add(f, Greater(f_(kBy), Sub(N, MulLo(f, f_(kBy)))));
    EDGE_AT<V> at;
    at.col = Add(g, f_(kCb));
    at.k = Set<V>(0);
    if (Counts) at.k = Add(Add(And(g, f_(kXm)), MulLo(R, f_(kTk))), f_(kCk));
    at.on = And(Greater(R, f_(kLo1)), Greater(f_(kHi1), R));
    return at;
}

// The rows whose left slot (to_left) or right slot (to_right) takes an edge's entry, by the plain
// rule, the slots holding columns lcol and rcol.
template <class V>
struct SLOTS {
    V to_left, to_right;
};

template <bool Clipped, class V>
[[gnu::always_inline]] inline SLOTS<V> Slots(V lcol, V rcol, const EDGE_AT<V>& at, const QUAD_EDGE& c, V R) {
    const V taken = Srai<15>(lcol);
    // The start of an x-major edge does not replace a column of 0 or more on the right.
    const V start = Equal(R, Wide<V>(c.f[kSt]));
    const V strict = Clipped ? And(Srai<15>(rcol), start) : AndNot(Equal(rcol, Set<V>(0)), start);
    return {AndNot(taken, at.on), AndNot(Or(Equal(lcol, at.col), strict), And(at.on, taken))};
}
// The slots of a block's rows: each slot's column, and its step count plus 4096 times its edge
// number (a count stays below 320).
template <class V>
struct SLOT_ROWS {
    V lcol, lk, rcol, rk;
};

// A slot's new content: where take holds, the entry's field, else the slot's own. A slot that takes
// an entry is empty, that is all zero, unless a clipped quad's column below 0 lies in it.
template <bool Clipped, class V>
[[gnu::always_inline]] inline V Take(V take, V entry, V slot) {
    return Clipped ? Blend(take, entry, slot) : Or(slot, And(take, entry));
}

// Edge e of c on rows R into the block; edge 0 finds the rows empty.
template <bool Counts, bool Clipped, int32_t e, class V>
[[gnu::always_inline]] inline void SlotEdge(SLOT_ROWS<V>& b, const QUAD_EDGE& c, V R) {
    const EDGE_AT<V> at = At<Counts>(c, R);
    if (e == 0) {
        b.lcol = And(at.on, at.col);
        b.lk = And(at.on, at.k);
        b.rcol = b.rk = Set<V>(0);
        return;
    }
    const SLOTS<V> to = Slots<Clipped>(b.lcol, b.rcol, at, c, R);
    b.lcol = Take<Clipped>(to.to_left, at.col, b.lcol);
    b.rcol = Blend(to.to_right, at.col, b.rcol);
    if (Counts) {
        b.lk = Take<Clipped>(to.to_left, at.k, b.lk);
        b.rk = Blend(to.to_right, at.k, b.rk);
    }
}

template <bool Counts, bool Clipped, class V>
[[gnu::always_inline]] inline void SlotBlock(SLOT_ROWS<V>& b, const QUAD_EDGE* edge, V R) {
    SlotEdge<Counts, Clipped, 0>(b, edge[0], R);
    SlotEdge<Counts, Clipped, 1>(b, edge[1], R);
    SlotEdge<Counts, Clipped, 2>(b, edge[2], R);
    SlotEdge<Counts, Clipped, 3>(b, edge[3], R);
}

// The entries carry the edge number, times 4096 beside the step count.
inline void NumberEdges(QUAD_EDGE* edge) {
    for (int32_t e = 1; e < 4; e++) edge[e].f[kCk] = _mm_add_epi16(edge[e].f[kCk], _mm_set1_epi16(int16_t(e << 12)));
}

template <int32_t e>
inline QUAD_EDGE EdgeOf(const __m128i* lanes) {
    QUAD_EDGE c;
    for (int32_t i = 0; i < kFields; i++) c.f[i] = _mm_shuffle_epi32(lanes[i], e * 0x55);
    return c;
}

// Each edge's lanes for the quad of corners p (16-bit lanes: columns in 0..3, rows in 4..7), its
// columns and rows spanning at most 319 and 200, o.first being its first row on the screen; sets
// o.n and o.swap.
inline void EdgeLanes(__m128i p, OUTLINE& o, QUAD_EDGE* edge) {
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
    const __m128i mlo = Truncate(_mm_div_ps(k65535, _mm_cvtepi32_ps(_mm_unpacklo_epi16(by, zero))));
    const __m128i mhi = Truncate(_mm_div_ps(k65535, _mm_cvtepi32_ps(_mm_unpackhi_epi16(by, zero))));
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
    edge[0] = EdgeOf<0>(lanes), edge[1] = EdgeOf<1>(lanes), edge[2] = EdgeOf<2>(lanes), edge[3] = EdgeOf<3>(lanes);
}

// The spans of a block's rows: each slot's column and attribute values.
template <int32_t Attrs, class V>
struct SPAN_ROWS {
    V lcol, rcol;
    V l[Attrs], r[Attrs];
};

// An edge's start accumulator and step of each attribute, in every lane.
template <int32_t Attrs>
struct EDGE_VALUES {
    __m128i base[Attrs], step[Attrs];
};

// Edge e of c on rows R into the block with its attribute values after k steps, the values the
// walk records; edge 0 finds the rows empty.
template <int32_t Attrs, bool Clipped, int32_t e, class V>
[[gnu::always_inline]] inline void SpanEdge(SPAN_ROWS<Attrs, V>& b, const QUAD_EDGE& c, const EDGE_VALUES<Attrs>& a,
                                            V R) {
    const EDGE_AT<V> at = At<true>(c, R);
    V value[Attrs];
    for (int32_t i = 0; i < Attrs; i++)
        value[i] = Srli<8>(Add(Wide<V>(a.base[i]), MulLo(Wide<V>(a.step[i]), at.k)));
    if (e == 0) {
        b.lcol = And(at.on, at.col);
        b.rcol = Set<V>(0);
        for (int32_t i = 0; i < Attrs; i++) b.l[i] = And(at.on, value[i]), b.r[i] = Set<V>(0);
        return;
    }
    const SLOTS<V> to = Slots<Clipped>(b.lcol, b.rcol, at, c, R);
    b.lcol = Take<Clipped>(to.to_left, at.col, b.lcol);
    b.rcol = Blend(to.to_right, at.col, b.rcol);
    for (int32_t i = 0; i < Attrs; i++) {
        b.l[i] = Take<Clipped>(to.to_left, value[i], b.l[i]);
        b.r[i] = Blend(to.to_right, value[i], b.r[i]);
    }
}

// The eight 16-bit lanes of f[0..7] (of each half) as eight records, record i holding lane i of
// each.
template <class V>
[[gnu::always_inline]] inline void Transpose(const V* f, __m128i* out) {
    const V t0 = UnpackLo16(f[0], f[1]), t1 = UnpackHi16(f[0], f[1]);
    const V t2 = UnpackLo16(f[2], f[3]), t3 = UnpackHi16(f[2], f[3]);
    const V t4 = UnpackLo16(f[4], f[5]), t5 = UnpackHi16(f[4], f[5]);
    const V t6 = UnpackLo16(f[6], f[7]), t7 = UnpackHi16(f[6], f[7]);
    const V u0 = UnpackLo32(t0, t2), u1 = UnpackHi32(t0, t2);
    const V u2 = UnpackLo32(t1, t3), u3 = UnpackHi32(t1, t3);
    const V u4 = UnpackLo32(t4, t6), u5 = UnpackHi32(t4, t6);
    const V u6 = UnpackLo32(t5, t7), u7 = UnpackHi32(t5, t7);
    StoreRecords(out, 0, UnpackLo64(u0, u4));
    StoreRecords(out, 1, UnpackHi64(u0, u4));
    StoreRecords(out, 2, UnpackLo64(u1, u5));
    StoreRecords(out, 3, UnpackHi64(u1, u5));
    StoreRecords(out, 4, UnpackLo64(u2, u6));
    StoreRecords(out, 5, UnpackHi64(u2, u6));
    StoreRecords(out, 6, UnpackLo64(u3, u7));
    StoreRecords(out, 7, UnpackHi64(u3, u7));
}

// The slots of a block's rows, edge after edge.
template <int32_t Attrs, bool Clipped, class V>
[[gnu::always_inline]] inline void SpanSlots(SPAN_ROWS<Attrs, V>& b, const QUAD_EDGE* edge,
                                             const EDGE_VALUES<Attrs>* values, V R) {
    SpanEdge<Attrs, Clipped, 0>(b, edge[0], values[0], R);
    SpanEdge<Attrs, Clipped, 1>(b, edge[1], values[1], R);
    SpanEdge<Attrs, Clipped, 2>(b, edge[2], values[2], R);
    SpanEdge<Attrs, Clipped, 3>(b, edge[3], values[3], R);
}

// ((e - s) * 256) / n of each lane as Steps works it out, from d = e - s and n / 256 in single
// precision for the even and the odd 16-bit lanes (each in a 32-bit lane), which merge back in
// place.
template <class V, class F>
[[gnu::always_inline]] inline V LaneSteps(V d, F neven, F nodd) {
    const V qeven = Truncated(Quotient(Floats(Srai32<16>(Slli32<16>(d))), neven));
    const V qodd = Truncated(Quotient(Floats(Srai32<16>(d)), nodd));
    return Merge16(qeven, qodd);
}

// The block's rows as span records from its slots' columns: OpenRow's span of each, worked out
// for all at once. values(flip, lo, d) sets each attribute's value at the left end (lo) and its
// difference to the right end (d), the ends exchanged in the rows of flip.
template <int32_t Attrs, bool Clipped, class V, class Values>
[[gnu::always_inline]] inline void SpanRecords(__m128i* out, V lcol, V rcol, Values values) {
    const V zero = Set<V>(0), one = Set<V>(1);
    // The columns as signed values; an empty slot reads as -32768.
    const V cl = Xor(lcol, Set<V>(-32768)), cr = Xor(rcol, Set<V>(-32768));
    const V flip = Greater(cl, cr);
    const V a = Min(cl, cr), e = Max(cl, cr);
    // Both columns above 0 and apart. On the screen both lie in 0..319, so the span is not cut; a
    // clipped quad's span draws from a column left of 320, to column 319 at most.
    V draws = AndNot(Equal(a, e), And(Greater(cl, zero), Greater(cr, zero)));
    if (Clipped) draws = And(draws, Greater(Set<V>(320), a));
    V f[8];
    f[3] = a;
    f[7] = And(draws, Sub(Clipped ? Min(e, Set<V>(319)) : e, Sub(a, one)));
    // The steps' divisor n / 256 (see Steps), n at least 1 on rows that draw nothing.
    const V n = Max(Sub(e, a), one);
    const auto neven = Scaled(Floats(Srli32<16>(Slli32<16>(n))), 1.0f / 256);
    const auto nodd = Scaled(Floats(Srli32<16>(n)), 1.0f / 256);
    V lo[Attrs], d[Attrs];
    values(flip, lo, d);
    for (int32_t i = 0; i < 3; i++) {
        if (i >= Attrs) {
            f[i] = f[4 + i] = zero;
            continue;
        }
        f[i] = Slli<8>(lo[i]);
        f[4 + i] = LaneSteps(d[i], neven, nodd);
    }
    Transpose(f, out);
}

// The records from slots that carry each entry's attribute values.
template <int32_t Attrs, bool Clipped, class V>
[[gnu::always_inline]] inline void SpanBlock(__m128i* out, const SPAN_ROWS<Attrs, V>& b) {
    SpanRecords<Attrs, Clipped>(out, b.lcol, b.rcol, [&b](V flip, V* lo, V* d) {
        for (int32_t i = 0; i < Attrs; i++) {
            const V t = And(Xor(b.l[i], b.r[i]), flip);
            lo[i] = Xor(b.l[i], t);
            d[i] = Sub(Xor(b.r[i], t), lo[i]);
        }
    });
}

#if defined(__AVX2__)
// Each attribute's values of the four edges as one byte shuffle looks them up: their start
// accumulators in 16-bit lanes 0-3, their steps in lanes 4-7, in both halves.
template <int32_t Attrs>
struct EDGE_TABLE {
    LANES16 t[Attrs];
};

template <int32_t Attrs>
inline EDGE_TABLE<Attrs> EdgeTable(const EDGES& edges) {
    auto by_attribute = [](const uint64_t* v, __m128i& a01, __m128i& a23) {
        const __m128i e01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        const __m128i e23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 2));
        const __m128i lo = _mm_unpacklo_epi16(e01, e23), hi = _mm_unpackhi_epi16(e01, e23);
        a01 = _mm_unpacklo_epi16(lo, hi);  // attribute 0 of edges 0-3, then attribute 1
        a23 = _mm_unpackhi_epi16(lo, hi);
    };
    __m128i b01, b23, s01, s23;
    by_attribute(edges.base, b01, b23);
    by_attribute(edges.step, s01, s23);
    EDGE_TABLE<Attrs> t;
    t.t[0] = Wide<LANES16>(_mm_unpacklo_epi64(b01, s01));
    if (Attrs > 1) t.t[1] = Wide<LANES16>(_mm_unpackhi_epi64(b01, s01));
    if (Attrs > 2) t.t[2] = Wide<LANES16>(_mm_unpacklo_epi64(b23, s23));
    return t;
}

// The attribute values of slots whose lanes ek hold a step count plus 4096 times an edge number.
template <int32_t Attrs, class V>
[[gnu::always_inline]] inline void SlotValues(V ek, const EDGE_TABLE<Attrs>& t, V* value) {
    const V k = And(ek, Set<V>(0x0FFF));
    // The bytes of the edge's start accumulator: 2 e and 2 e + 1; of its step, 8 further on.
    const V at = Add(MulLo(Srli<12>(ek), Set<V>(0x0202)), Set<V>(0x0100));
    const V step_at = Add(at, Set<V>(0x0808));
    for (int32_t i = 0; i < Attrs; i++)
        value[i] = Srli<8>(Add(Lookup(t.t[i], at), MulLo(Lookup(t.t[i], step_at), k)));
}

// The records from slots that carry each entry's edge and step count: the two ends ordered first,
// then their values looked up.
template <int32_t Attrs, bool Clipped, class V>
[[gnu::always_inline]] inline void SpanBlock(__m128i* out, const SLOT_ROWS<V>& b, const EDGE_TABLE<Attrs>& t) {
    SpanRecords<Attrs, Clipped>(out, b.lcol, b.rcol, [&b, &t](V flip, V* lo, V* d) {
        const V x = And(Xor(b.lk, b.rk), flip);
        V hi[Attrs];
        SlotValues<Attrs>(Xor(b.lk, x), t, lo);
        SlotValues<Attrs>(Xor(b.rk, x), t, hi);
        for (int32_t i = 0; i < Attrs; i++) d[i] = Sub(hi[i], lo[i]);
    });
}
#endif

template <int32_t Attrs, bool Clipped, class V>
[[gnu::always_inline]] inline void SpansInLanesBody(__m128i p, const LANES4* attr, OUTLINE& o) {
    constexpr int32_t kRows = sizeof(V) / 2;  // a block's rows
    QUAD_EDGE edge[4];
    EdgeLanes(p, o, edge);
    EDGES edges;
    SetEdges(edges, attr, o);
    __m128i* out = reinterpret_cast<__m128i*>(Rows);
    V R = FirstRows<V>();
    const int32_t blocks = (o.rows + kRows - 1) / kRows;
#if defined(__AVX2__)
    if constexpr (kRows == 16) {
        // The slots carry each entry's edge and step count, one lane for every attribute; only the
        // values of the two ends left are looked up.
        NumberEdges(edge);
        const EDGE_TABLE<Attrs> table = EdgeTable<Attrs>(edges);
        if (o.rows <= 8) {  // one block of eight: half the work of one of sixteen
            SLOT_ROWS<LANES8> slots;
            SlotBlock<true, Clipped>(slots, edge, FirstRows<LANES8>());
            SpanBlock<Attrs, Clipped>(out, slots, table);
            return;
        }
        for (int32_t i = 0; i < blocks; i++, R = Add(R, Set<V>(kRows))) {
            SLOT_ROWS<V> slots;
            SlotBlock<true, Clipped>(slots, edge, R);
            SpanBlock<Attrs, Clipped>(out + kRows * i, slots, table);
        }
        return;
    }
#endif
    // Without a byte shuffle to look them up, every edge's values go through the slots.
    EDGE_VALUES<Attrs> values[4];
    for (int32_t e = 0; e < 4; e++) {
        const LANES4 base = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(edges.base + e));
        const LANES4 step = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(edges.step + e));
        values[e].base[0] = Spread<0>(base), values[e].step[0] = Spread<0>(step);
        if constexpr (Attrs > 1) values[e].base[1] = Spread<1>(base), values[e].step[1] = Spread<1>(step);
        if constexpr (Attrs > 2) values[e].base[2] = Spread<2>(base), values[e].step[2] = Spread<2>(step);
    }
    // Every block's slots first, then every block's records: a block of either stage alone is short
    // enough for the next one's to be under way beside it.
    SPAN_ROWS<Attrs, V> slots[(200 + kRows - 1) / kRows];
    for (int32_t i = 0; i < blocks; i++, R = Add(R, Set<V>(kRows))) SpanSlots<Attrs, Clipped>(slots[i], edge, values, R);
    for (int32_t i = 0; i < blocks; i++) SpanBlock<Attrs, Clipped>(out + kRows * i, slots[i]);
}
