// quadfill.h — the fast form of the interpolating polygon fills: the same records and spans as the
// edge walk of engine/poly/walk.h, with far fewer branches that depend on the shapes, for corners within
// +-16383.
//
// Each edge records one 64-bit entry per row: the column (plus 32768, so that a negative column
// reads as a clear bit 15), the number of attribute steps taken to reach it and the edge's number.
// A row's attributes are worked out only for the two entries that are left when every edge has been
// walked, from the edge's start values and steps: accumulator = start * 256 + k * step (16 bits,
// wrapping), value = accumulator >> 8, which is the value the step-by-step walk records after k
// steps. Columns and step counts step together as one 64-bit addition per row, and an entry is
// recorded by the plain rule written as selects.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "engine/include/types.h"

// The edges in lanes wherever the SSE2 paths are built: natively, and in the web build through
// WebAssembly SIMD.
#if defined(__SSE2__)
#define QUAD_LANES 1
#else
#define QUAD_LANES 0
#endif

namespace quadfill {

#if defined(__SSE2__)
// Each lane truncated toward zero, for values well inside int32 (the quotients here), where every
// form of the conversion agrees. WebAssembly has its own: the SSE2 header's form goes through the
// four lanes one by one.
inline __m128i Truncate(__m128 a) {
#if defined(__wasm_simd128__)
    return __m128i(wasm_i32x4_trunc_sat_f32x4(v128_t(a)));
#else
    return _mm_cvttps_epi32(a);
#endif
}

// The 16-bit lanes 0-3 (LowFloats) or 4-7 (HighFloats) of d, sign-extended, as floats.
inline __m128 LowFloats(__m128i d) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16)); }
inline __m128 HighFloats(__m128i d) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16)); }

// The low 16 bits of each 32-bit lane, a's in lanes 0-3 and b's in 4-7: made signed first, so that
// the saturating pack keeps them whole.
inline __m128i Low16(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
#endif

// Up to four 8.8 attributes of a corner or entry, one per 16-bit lane (wrapping as the accumulators
// do), in the low half of an SSE2 register where there is one.
#if defined(__SSE2__)
typedef __m128i LANES4;
inline LANES4 Lanes(uint16_t a, uint16_t b = 0, uint16_t c = 0) {
    return _mm_setr_epi16(int16_t(a), int16_t(b), int16_t(c), 0, 0, 0, 0, 0);
}
template <int32_t i>
inline uint16_t Lane(LANES4 v) {
    return uint16_t(_mm_extract_epi16(v, i));
}
#else
struct LANES4 {
    uint16_t v[4];
};
inline LANES4 Lanes(uint16_t a, uint16_t b = 0, uint16_t c = 0) { return LANES4{{a, b, c, 0}}; }
template <int32_t i>
inline uint16_t Lane(LANES4 v) {
    return v.v[i];
}
#endif

// Corners whose rows and columns lie within this bound keep every column, step count and product of
// the walk inside the lanes above; the fills hand any other polygon to the plain walk.
constexpr int32_t kReach = 16383;

constexpr uint64_t kColumnBias = 32768;
constexpr uint64_t kEdgeShift = 32;

// An entry of column x (within +-kReach) reached after k steps, edge number still to add.
inline uint64_t Entry(int32_t x, uint32_t k) {
    return uint64_t(uint32_t(x + int32_t(kColumnBias))) | uint64_t(k) << 16;
}

// The column of an entry; a cleared entry (all zero) reads as -32768, that is empty.
inline int32_t Column(uint64_t e) { return int32_t(uint16_t(e)) - int32_t(kColumnBias); }

// 1/n in single precision rounded up, times 256 (exact: a power of two), for n below 256: a
// multiply in place of the division for the short spans and edges that most are, with the
// quotient's factor 256 in it.
struct RECIPROCALS {
    float r[256] = {};
    RECIPROCALS() {
        for (int32_t n = 1; n < 256; n++) {
            float q = 1.0f / float(n);
            if (double(q) * n < 1.0) q = std::nextafter(q, 2.0f);
            r[n] = q * 256.0f;
        }
    }
};
inline const RECIPROCALS kReciprocal;

// ((e - s) * 256) / n per lane, truncating toward zero, held in 16 bits; the lanes hold values
// 0..255 and 1 <= n <= 32767. In single precision: |(e - s) * 256| <= 65280 and n are exact, and a
// quotient that is not a whole number lies at least 1/n from the next one in magnitude, farther
// than half its rounding step (below 2^16 * 2^-24 / n), so truncating the rounded quotient gives
// the integer quotient. Below 256 the product with the reciprocal rounded up gives the same
// (checked for every operand: the excess stays below the distance to the next whole number, and a
// whole quotient is not rounded below itself). Scaling a factor by 256 leaves every product and
// quotient's rounding as it was, so e - s is multiplied by 256 / n, or divided by n / 256.
inline LANES4 Steps(LANES4 start, LANES4 end, int32_t n) {
#if defined(__SSE2__)
    const __m128 a = LowFloats(_mm_sub_epi16(end, start));
    const __m128i q = Truncate(n < 256 ? _mm_mul_ps(a, _mm_set1_ps(kReciprocal.r[n]))
                                       : _mm_div_ps(a, _mm_set1_ps(float(n) * (1.0f / 256))));
    return Low16(q, q);
#else
    LANES4 s;
    for (int32_t i = 0; i < 4; i++) s.v[i] = uint16_t(int32_t((int32_t(end.v[i]) - start.v[i]) * 256) / n);
    return s;
#endif
}

// Every edge's start accumulators and steps, by edge number, four lanes in 8 bytes each.
struct EDGES {
    uint64_t base[4];
    uint64_t step[4];
#if defined(__SSE2__)
    // The attribute values of an entry.
    LANES4 Values(uint64_t e) const {
        const uint32_t edge = uint32_t(e >> kEdgeShift);
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + edge));
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(step + edge));
        return _mm_srli_epi16(_mm_add_epi16(b, _mm_mullo_epi16(s, _mm_set1_epi16(int16_t(e >> 16)))), 8);
    }
    // The attribute values of entries lo and hi, lo's in lanes 0-3 and hi's in lanes 4-7: both
    // entries' products in one multiply.
    __m128i Values(uint64_t lo, uint64_t hi) const {
        const uint32_t el = uint32_t(lo >> kEdgeShift), eh = uint32_t(hi >> kEdgeShift);
        const __m128i e = _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(lo)), _mm_cvtsi64_si128(int64_t(hi)));
        const __m128i k = _mm_shufflehi_epi16(_mm_shufflelo_epi16(e, 0x55), 0x55);  // each entry's step count
        const __m128i b = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + el)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + eh)));
        const __m128i s = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(step + el)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(step + eh)));
        return _mm_srli_epi16(_mm_add_epi16(b, _mm_mullo_epi16(s, k)), 8);
    }
    void Set(int32_t i, LANES4 start, LANES4 end, int32_t n) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(base + i), _mm_slli_epi16(start, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(step + i), Steps(start, end, n));
    }
#else
    // The attribute values of an entry.
    LANES4 Values(uint64_t e) const {
        const uint32_t edge = uint32_t(e >> kEdgeShift);
        const uint16_t k = uint16_t(e >> 16);
        LANES4 v;
        for (int32_t i = 0; i < 4; i++) {
            const uint32_t b = uint16_t(base[edge] >> 16 * i), s = uint16_t(step[edge] >> 16 * i);
            v.v[i] = uint16_t(uint16_t(b + s * k) >> 8);  // unsigned: the product wraps as the lane does
        }
        return v;
    }
    void Set(int32_t i, LANES4 start, LANES4 end, int32_t n) {
        const LANES4 steps = Steps(start, end, n);
        base[i] = step[i] = 0;
        for (int32_t l = 0; l < 4; l++) {
            base[i] |= uint64_t(uint16_t(start.v[l] << 8)) << 16 * l;
            step[i] |= uint64_t(steps.v[l]) << 16 * l;
        }
    }
#endif
};

// a where pick holds, else b, written as a select the compiler is told is as likely as not, so that
// it prefers a conditional move to a jump (a jump on the shapes' data mispredicts).
inline uint64_t Pick(bool pick, uint64_t a, uint64_t b) {
    return __builtin_expect_with_probability(pick, 1, 0.5) ? a : b;
}

// Records entry e on a row: into the left slot when that holds no column of 0 or more, else into
// the right slot when the columns differ; strict (the start of an x-major edge) also needs the
// right slot empty.
[[gnu::always_inline]] inline void Record(uint64_t* row, uint64_t e, bool strict = false) {
    const uint64_t l = row[0], r = row[1];
    const bool empty = (l & 0x8000) == 0;
    const bool right = !empty & (uint16_t(l) != uint16_t(e)) & (!strict | ((r & 0x8000) == 0));
    row[0] = Pick(empty, e, l);
    row[1] = Pick(right, e, r);
}

// Walks edge `edge` from (x0, y0) to (x1, y1), x0 <= x1, into rows first..last (row first at
// rows[0]); the attributes advance with the column on an x-major edge, with the row otherwise.
// One function for every fill (quadfill.cpp): a copy inlined at each edge of each fill costs more in
// code than the call costs in time.
void Walk(uint64_t* rows, int32_t first, int32_t last, uint32_t edge, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// A row's span between two recorded columns above 0: its visible columns a..b, the start
// accumulators and the steps across it.
struct ROW_SPAN {
    int32_t a, b;
    LANES4 start, steps;
};

// The span of a row whose entries both hold a column above 0, ends ordered by column without a
// jump, as the interpolating spans open theirs; false when the row draws nothing.
inline bool OpenRow(uint64_t left, uint64_t right, const EDGES& edges, ROW_SPAN& s) {
    // Both columns above 0, that is both 16-bit fields above the bias, in one test.
    if ((uint16_t(left) <= kColumnBias) | (uint16_t(right) <= kColumnBias)) return false;
    const int32_t cl = Column(left), cr = Column(right);
    // The two exchanged where the right one lies further left, by a mask: the order follows the
    // polygon's shape, and a jump on it would mispredict.
    const uint64_t flip = (left ^ right) & (0 - uint64_t(cr < cl));
    const uint64_t lo = left ^ flip, hi = right ^ flip;
    s.a = Column(lo);
    const int32_t b = Column(hi);
    if (s.a == b || s.a > 319) return false;
    s.b = std::min(b, 319);
#if defined(__SSE2__)
    const __m128i v = edges.Values(lo, hi);
    s.steps = Steps(v, _mm_unpackhi_epi64(v, v), b - s.a);
    s.start = _mm_slli_epi16(v, 8);  // lanes 4-7 hold hi's, which no span reads
#else
    const LANES4 first = edges.Values(lo);
    s.steps = Steps(first, edges.Values(hi), b - s.a);
    for (int32_t i = 0; i < 4; i++) s.start.v[i] = uint16_t(first.v[i] << 8);
#endif
    return true;
}

// Lane i of v in all eight lanes.
#if defined(__SSE2__)
template <int32_t i>
inline __m128i Spread(LANES4 v) {
    const __m128i low = _mm_shufflelo_epi16(v, i * 0x55);
    return _mm_unpacklo_epi64(low, low);
}
#endif

// The row pass's storage: the edge buffer's, as 64-bit entries.
inline uint64_t* const Rows = reinterpret_cast<uint64_t*>(&edge_storage);
static_assert(sizeof(EDGE_STORAGE) >= 400 * sizeof(uint64_t));

// A quad's recorded rows: screen rows first..first + rows - 1 in Rows, and each edge's number of
// attribute steps (0: no length, nothing recorded) and whether it runs from its second corner to its
// first (bit 4 i for edge i, from corner i to i + 1).
struct OUTLINE {
    int32_t first, rows;
    int32_t n[4];
    uint32_t swap;
};

// Records the edges of the quad of corners x, y by the plain rule into Rows; without Counts only the
// columns of the entries (for fills without attributes). False, having recorded nothing, when a
// corner lies beyond kReach. One function for every fill (quadfill.cpp).
template <bool Counts>
bool Outline(const int32_t* x, const int32_t* y, OUTLINE& o);

#if QUAD_LANES
// Whether the spans' records (OutlineSpans) are worked out in their AVX2 form: set at start-up
// where the processor has AVX2. The SSE2 form computes the same; tests clear it to run it. The
// page's build has no AVX2 form, and leaves its branches out.
#if defined(__EMSCRIPTEN__)
constexpr bool use_avx2 = false;
#else
extern bool use_avx2;
#endif

// The spans' records of a quad (see OutlineSpans) from its corners' lanes, in AVX2, sixteen rows at
// a time, for 2 and 3 attribute lanes: [0] for a quad wholly on the screen, [1] for one that
// reaches past a border, its columns and rows spanning at most 319 and 200. Null where the engine
// is built without them (edge_avx2.cpp).
using SPANS_IN_LANES = void (*)(__m128i corners, const LANES4* attr, OUTLINE& o);
extern const SPANS_IN_LANES spans_in_lanes_avx2[2][2];

// What OutlineSpans recorded: nothing (a corner beyond kReach), the entries as Outline<true>
// records them, or the spans.
enum RECORDED { kBeyond, kEntries, kSpans };

// With Attrs (2 or 3) attribute lanes attr[i] at corner i: for a quad wholly on the screen, or
// reaching past a border with its columns and rows spanning at most 319 and 200 (in the SSE2 form,
// either on more than kFewRows rows; in the AVX2 form, one on the screen on more than
// kFewRowsAvx2), every row's span as OpenRow opens it between the entries
// that Outline records, as one record of eight 16-bit lanes in Rows (row r at Rows + 2 r): the
// start accumulators in lanes 0..Attrs-1, the first column in lane 3, the steps in lanes
// 4..3+Attrs and the span's visible length in lane 7, 0 where the row draws nothing (kSpans; also
// for a quad with no row on the screen, o.rows 0). Any other quad in reach has its entries recorded
// as Outline<true> records them (kEntries). o is set as Outline sets it (quadfill.cpp).
template <int32_t Attrs>
RECORDED OutlineSpans(const int32_t* x, const int32_t* y, const LANES4* attr, OUTLINE& o);

// Which rows a flat fill draws between the two entries of a row that Outline records. kFromZero:
// every row with two entries, from the lesser column, as many pixels as the columns differ (the
// right end left out). kAboveZero: rows whose entries both hold a column above 0, the same span cut
// at column 319, and one pixel where the columns are equal.
enum FLAT_RULE { kFromZero, kAboveZero };

// Each row's span of the quad of corners x, y by Rule, row r's at FlatSpan(r), 0 pixels from column
// 0 where the row draws nothing: for a quad wholly on the screen (columns 0..319, rows 0..200) and,
// by kAboveZero, one reaching past a border with its columns and rows spanning at most 319 and 200.
// False, having recorded nothing, for any other quad; a quad with no row on the screen sets o.rows
// 0. o.first and o.rows are set as Outline sets them.
template <FLAT_RULE Rule>
bool FlatSpans(const int32_t* x, const int32_t* y, OUTLINE& o);

// Row r's span from FlatSpans: its first column in the low 16 bits, its pixels in the high 16.
inline uint32_t FlatSpan(int32_t r) { return reinterpret_cast<const uint32_t*>(Rows)[r]; }

// In the SSE2 form, quads of at most this many rows on the screen are left to the row-by-row form,
// which opens their few spans sooner than a block of records is worked out. The AVX2 form works
// out a quad of up to eight rows in one block of eight, sooner still, but for the quads of at most
// kFewRowsAvx2 rows (most of a big mesh's faces): the block's set-up costs more than their rows.
constexpr int32_t kFewRows = 6;
constexpr int32_t kFewRowsAvx2 = 3;
#endif

// Every recording edge's start accumulators and steps from the corners' attribute lanes attr[i]; an
// edge of no length gets values that nothing reads. With SSE2 all four at once without a jump on the
// edges' directions: an edge walked from its second corner starts there, its difference negated;
// each step by division in single precision, which gives Steps' quotient for every n (see there).
[[gnu::always_inline]] inline void SetEdges(EDGES& edges, const LANES4* attr, const OUTLINE& o) {
#if defined(__SSE2__)
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o.n));
    const __m128 scaled = _mm_mul_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(1.0f / 256));
    const __m128i swap = _mm_set1_epi32(int32_t(o.swap));
    // Edges i and i + 1 in lanes 0-3 and 4-7, from corners i, i + 1 to i + 1, i + 2; bits names
    // their direction bits in o.swap, each twice (a 64-bit half's two 32-bit lanes).
    auto set = [&](int32_t i, __m128i from, __m128i to, __m128i bits, __m128 n0, __m128 n1)
        __attribute__((always_inline)) {
        const __m128i back = _mm_cmpeq_epi32(_mm_and_si128(swap, bits), bits);
        const __m128i d = _mm_sub_epi16(to, from);
        const __m128i s = _mm_add_epi16(from, _mm_and_si128(d, back));
        const __m128i e = _mm_sub_epi16(_mm_xor_si128(d, back), back);  // end less start
        const __m128i q0 = Truncate(_mm_div_ps(LowFloats(e), n0)), q1 = Truncate(_mm_div_ps(HighFloats(e), n1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(edges.base + i), _mm_slli_epi16(s, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(edges.step + i), Low16(q0, q1));
    };
    set(0, _mm_unpacklo_epi64(attr[0], attr[1]), _mm_unpacklo_epi64(attr[1], attr[2]), _mm_setr_epi32(1, 1, 16, 16),
        _mm_shuffle_ps(scaled, scaled, 0x00), _mm_shuffle_ps(scaled, scaled, 0x55));
    set(2, _mm_unpacklo_epi64(attr[2], attr[3]), _mm_unpacklo_epi64(attr[3], attr[0]),
        _mm_setr_epi32(256, 256, 4096, 4096), _mm_shuffle_ps(scaled, scaled, 0xAA),
        _mm_shuffle_ps(scaled, scaled, 0xFF));
#else
    for (int32_t i = 0; i < 4; i++) {
        if (o.n[i] == 0) continue;  // an edge of no length records nothing
        const int32_t j = (i + 1) % 4;
        const bool swap = o.swap >> (4 * i) & 1;
        edges.Set(i, attr[swap ? j : i], attr[swap ? i : j], o.n[i]);
    }
#endif
}

// The rows of outline o, recorded in Rows, each drawn by span(y, left, right, edges); attr as Fill
// takes it.
template <class Span>
inline void FillOutlined(const OUTLINE& o, const LANES4* attr, Span span) {
    if (o.rows == 0) return;  // no height, or no row on the screen
    EDGES edges;              // each edge that records sets its own
    if (attr) SetEdges(edges, attr, o);
    // The outline's figures in locals: o has been through a call, and read from it the loop would
    // load them on every row.
    const int32_t first = o.first, rows = o.rows;
    const uint64_t* row = Rows;
    for (int32_t r = 0; r < rows; r++, row += 2) span(first + r, row[0], row[1], edges);
}

// Fills the polygon of Corners corners (perimeter order) with attribute lanes attr[i] at corner i:
// its edges 0 to 1, 1 to 2, ... round to corner 0 recorded by the plain rule, then span(y, left,
// right, edges) for every screen row y of the polygon, left and right being the row's two entries;
// attr null for a fill without attributes (edges then holds nothing). Returns false, having drawn
// nothing, when a corner lies beyond kReach: the plain walk draws those.
template <int32_t Corners, class Span>
inline bool Fill(const int32_t* x, const int32_t* y, const LANES4* attr, Span span) {
    static_assert(Corners == 4, "the fast walk takes quads");
    OUTLINE o;
    if (!(attr ? Outline<true>(x, y, o) : Outline<false>(x, y, o))) return false;
    FillOutlined(o, attr, span);
    return true;
}

// Fill with every drawing row's span opened by OpenRow and drawn by draw(y, span), the attributes
// in lanes 0..Attrs-1. A quad on or near the screen (but on few rows, see kFewRows) has its
// spans worked out a block of rows at a time (OutlineSpans). Any other has each row opened before
// the row above it is drawn: the next span's set-up then runs beside the drawing, and a
// mispredicted exit from the drawing loop does not throw it away.
template <int32_t Corners, int32_t Attrs, class Draw>
inline bool FillSpans(const int32_t* x, const int32_t* y, const LANES4* attr, Draw draw) {
    static_assert(Corners == 4, "the fast walk takes quads");
    OUTLINE o;
#if QUAD_LANES
    switch (OutlineSpans<Attrs>(x, y, attr, o)) {
        case kBeyond: return false;
        case kEntries: break;
        case kSpans: {
            const int32_t first = o.first, rows = o.rows;
            const __m128i* record = reinterpret_cast<const __m128i*>(Rows);
            for (int32_t r = 0; r < rows; r++) {
                const __m128i v = _mm_load_si128(record + r);
                const int32_t count = _mm_extract_epi16(v, 7);
                if (count == 0) continue;
                ROW_SPAN s;
                s.a = _mm_extract_epi16(v, 3);
                s.b = s.a + count - 1;
                s.start = v;
                s.steps = _mm_unpackhi_epi64(v, v);
                draw(first + r, s);
            }
            return true;
        }
    }
#else
    if (!Outline<true>(x, y, o)) return false;
#endif
    ROW_SPAN pending{};
    int32_t pending_y = -1;  // none
    FillOutlined(o, attr, [&](int32_t row, uint64_t l, uint64_t r, const EDGES& e) {
        ROW_SPAN s;
        const bool draws = OpenRow(l, r, e, s);
        if (pending_y >= 0) draw(pending_y, pending);
        pending_y = -1;
        if (draws) {
            pending = s;
            pending_y = row;
        }
    });
    if (pending_y >= 0) draw(pending_y, pending);
    return true;
}

}  // namespace quadfill
