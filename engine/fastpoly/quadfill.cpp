// quadfill.cpp — the interpolating fills' quad outlines: the edge walk into 64-bit entries, and the
// quads on the screen walked in SSE2 lanes (the AVX2 form is edge_avx2.cpp).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fastpoly/edgewalk.h"
#include "engine/fastpoly/quadfill.h"

#if QUAD_LANES && !defined(__EMSCRIPTEN__)
bool quadfill::use_avx2 = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return quadfill::spans_in_lanes_avx2[1][0] != nullptr && __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}();
#endif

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
    for (int32_t r = 0; r < o.rows; r++)
        _mm_store_si128(reinterpret_cast<__m128i*>(buffer + 2 * r), _mm_setzero_si128());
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
#include "engine/fastpoly/quadlanes.inc"

// The block's eight rows of entries: column, step count, edge number and 0 in the four 16-bit
// words, left then right.
inline void QuadStore(uint64_t* rows, const SLOT_ROWS<LANES8>& b) {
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
}  // namespace

// The corners as 16-bit lanes p (columns in 0..3, rows in 4..7), within reach; first is the top row.
template <bool Counts>
static void OutlineInLanes(__m128i p, OUTLINE& o) {
    QUAD_EDGE edge[4];
    EdgeLanes(p, o, edge);
    NumberEdges(edge);
    uint64_t* rows = Rows;
    __m128i R = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t base = 0; base < o.rows; base += 8, rows += 16, R = _mm_add_epi16(R, _mm_set1_epi16(8))) {
        SLOT_ROWS<LANES8> b;
        SlotBlock<Counts, false>(b, edge, R);
        QuadStore(rows, b);
    }
}
// The flat spans of a quad on or near the screen by Rule (Clipped: reaching past a border), a block
// of eight rows at a time. Slots hold their columns plus the bias, an empty one 0.
template <FLAT_RULE Rule, bool Clipped>
static void FlatSpansInLanes(__m128i p, OUTLINE& o) {
    QUAD_EDGE edge[4];
    EdgeLanes(p, o, edge);
    __m128i* out = reinterpret_cast<__m128i*>(Rows);
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(-32768);
    __m128i R = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t base = 0; base < o.rows; base += 8, out += 2, R = _mm_add_epi16(R, _mm_set1_epi16(8))) {
        SLOT_ROWS<LANES8> b;
        SlotBlock<false, Clipped>(b, edge, R);
        // The columns as signed values, an empty slot -32768.
        const __m128i cl = _mm_xor_si128(b.lcol, bias), cr = _mm_xor_si128(b.rcol, bias);
        const __m128i lo = _mm_min_epi16(cl, cr), hi = _mm_max_epi16(cl, cr);
        __m128i draws, count;
        if constexpr (Rule == kFromZero) {
            draws = _mm_cmpgt_epi16(lo, _mm_set1_epi16(-1));
            count = _mm_sub_epi16(hi, lo);
        } else {
            draws = _mm_and_si128(_mm_cmpgt_epi16(lo, zero), _mm_cmpgt_epi16(_mm_set1_epi16(320), lo));
            // The right end left out but on a one-pixel span: hi - 1 where the ends differ.
            const __m128i last = _mm_add_epi16(hi, _mm_xor_si128(_mm_cmpeq_epi16(lo, hi), _mm_set1_epi16(-1)));
            count = _mm_sub_epi16(_mm_add_epi16(_mm_min_epi16(last, _mm_set1_epi16(319)), _mm_set1_epi16(1)), lo);
        }
        const __m128i from = _mm_and_si128(draws, lo);
        count = _mm_and_si128(draws, count);
        _mm_store_si128(out, _mm_unpacklo_epi16(from, count));
        _mm_store_si128(out + 1, _mm_unpackhi_epi16(from, count));
    }
}

// The records of the last block may run past row 199, to row 207.
static_assert(sizeof(EDGE_STORAGE) >= 208 * sizeof(__m128i));

// Blocks of eight rows in SSE2 here; blocks of sixteen in AVX2 where the processor has it
// (edge_avx2.cpp, chosen by use_avx2).
template <int32_t Attrs, bool Clipped>
static void SpansInLanes(__m128i p, const LANES4* attr, OUTLINE& o) {
    SpansInLanesBody<Attrs, Clipped, LANES8>(p, attr, o);
}
#endif

// Where a quad lies: a corner beyond kReach, no row on the screen, wholly on the screen (columns
// 0..319, rows 0..200), reaching past a border with its columns and rows spanning at most 319 and
// 200, or none of these. Sets o.first and o.rows but where a corner lies beyond.
enum QUAD_PLACE { kBeyondReach, kNoRows, kOnScreen, kNearScreen, kInReach };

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
    const __m128i most = _mm_setr_epi16(319, 319, 319, 319, 200, 200, 200, 200);  // the bounds: column 319, row 200
    const __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(_mm_setzero_si128(), lo), _mm_cmpgt_epi16(hi, most));
    if (_mm_movemask_epi8(outside) == 0) return kOnScreen;
    if (_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_sub_epi16(hi, lo), most)) == 0) return kNearScreen;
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
template <FLAT_RULE Rule>
bool FlatSpans(const int32_t* x, const int32_t* y, OUTLINE& o) {
    CORNER_LANES p;
    switch (Place(x, y, o, p)) {
        case kNoRows: return true;
        case kOnScreen: FlatSpansInLanes<Rule, false>(p, o); return true;
        case kNearScreen:
            if (Rule == kFromZero) return false;
            FlatSpansInLanes<Rule, true>(p, o);
            return true;
        default: return false;
    }
}

template bool FlatSpans<kFromZero>(const int32_t*, const int32_t*, OUTLINE&);
template bool FlatSpans<kAboveZero>(const int32_t*, const int32_t*, OUTLINE&);
#endif

#if QUAD_LANES
template <int32_t Attrs>
RECORDED OutlineSpans(const int32_t* x, const int32_t* y, const LANES4* attr, OUTLINE& o) {
    CORNER_LANES p;
    switch (Place(x, y, o, p)) {
        case kBeyondReach: return kBeyond;
        case kNoRows: return kSpans;
        case kOnScreen:
            if (use_avx2 && o.rows > kFewRowsAvx2) {
                spans_in_lanes_avx2[Attrs - 2][0](p, attr, o);
                return kSpans;
            }
            if (o.rows <= (use_avx2 ? kFewRowsAvx2 : kFewRows)) {
                OutlineInLanes<true>(p, o);
                return kEntries;
            }
            SpansInLanes<Attrs, false>(p, attr, o);
            return kSpans;
        case kNearScreen:
            if (use_avx2) {
                spans_in_lanes_avx2[Attrs - 2][1](p, attr, o);
                return kSpans;
            }
            if (o.rows <= kFewRows) break;
            SpansInLanes<Attrs, true>(p, attr, o);
            return kSpans;
        default: break;
    }
    OutlineByWalk(x, y, o);
    return kEntries;
}

template RECORDED OutlineSpans<2>(const int32_t*, const int32_t*, const LANES4*, OUTLINE&);
template RECORDED OutlineSpans<3>(const int32_t*, const int32_t*, const LANES4*, OUTLINE&);
#endif

}  // namespace quadfill
