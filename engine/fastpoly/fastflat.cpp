// fastflat.cpp — the fast flat fills: edges clipped at the side borders and at the visible
// rows, packed edge rows, and spans written as masked 32-bit words.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fastpoly/edgewalk.h"
#include "engine/fastpoly/fastflat_internal.h"
#include "engine/fastpoly/fastpoly.h"
#include "engine/fastpoly/quadfill.h"
#include "engine/system/system.h"

// A set bit keeps the frame-buffer byte already there (byte 0 = least significant).
const uint32_t HEAD_MASK[4] = {0x00000000u, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu};
const uint32_t TAIL_MASK[4] = {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u};

namespace {

constexpr int32_t kRows = 200;
constexpr int32_t kEmpty = -1;
// Bytes a short span's store covers from its first pixel.
#if defined(__SSE2__)
constexpr int32_t kSpanRoom = 16;
#else
constexpr int32_t kSpanRoom = 8;
#endif

// Working values of the current polygon.
int32_t top, bot;
uint32_t colour4;
// Screen rows held by packed rows 0 .. clip_last - clip_first.
int64_t clip_first = 0, clip_last = -1;

inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void Store32(uint8_t* p, uint32_t w) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

// n whole words of the colour from q. Every byte of them is the colour byte, so SSE2 writes
// them 16 bytes at a time, the last store overlapping the one before; spans are too short
// for a library call to pay.
inline void FillWords(uint8_t* q, int32_t n, uint32_t c4) {
    const size_t bytes = size_t(n) * 4;
#if defined(__SSE2__)
    if (bytes >= 16) {
        const __m128i v = _mm_set1_epi32(int32_t(c4));
        uint8_t* const end = q + bytes;
        for (; q + 16 < end; q += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16), v);
        return;
    }
#endif
    for (size_t i = 0; i < bytes; i += 4) std::memcpy(q + i, &c4, 4);
}

// len pixels from p: bytes below 9, else a masked head word, whole words, a masked tail word.
inline void SpanWrite(uint8_t* p, int32_t len, uint32_t c4) {
    if (len < 9) {
        for (int32_t i = 0; i < len; ++i) p[i] = uint8_t(c4);
        return;
    }
    const uint32_t o = uint32_t(reinterpret_cast<uintptr_t>(p) & 3);
    uint8_t* w = p - o;
    Store32(w, (Load32(w) & HEAD_MASK[o]) | (c4 & ~HEAD_MASK[o]));
    const int32_t n = (len + int32_t(o) - 4) / 4;
    FillWords(w + 4, n, c4);
    const uint32_t e = uint32_t(reinterpret_cast<uintptr_t>(p + len) & 3);
    // With e = 0 the tail word lies wholly past the span (maybe past the frame): untouched.
    if (e != 0) {
        uint8_t* t = w + 4 + size_t(n) * 4;
        Store32(t, (Load32(t) & TAIL_MASK[e]) | (c4 & ~TAIL_MASK[e]));
    }
}

// Sixteen set bytes, then sixteen clear: the bytes from kLeadMask + 16 - n have the first n set.
constexpr uint8_t kLeadMask[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The span write of the fills: short spans are one masked read-modify-write of the 16 bytes
// (8 without SSE2) from p where they lie in the buffer, so their lengths take no branches;
// longer ones are overlapping whole stores that stay inside the span.
inline void SpanWriteSpan(uint8_t* p, int32_t len, uint32_t c4, bool room) {
#if defined(__SSE2__)
    constexpr int32_t kWide = 16;
    const __m128i c = _mm_set1_epi32(int32_t(c4));
    if (len <= kWide && room) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLeadMask + kWide - len));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_and_si128(m, c), _mm_andnot_si128(m, old)));
        return;
    }
    auto store = [c](uint8_t* q) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), c); };
#else
    constexpr int32_t kWide = 8;
    const uint64_t c = uint64_t(c4) << 32 | c4;
    if (len <= kWide && room) {
        uint64_t m, old;
        std::memcpy(&m, kLeadMask + 16 - len, 8);
        std::memcpy(&old, p, 8);
        const uint64_t v = (m & c) | (~m & old);
        std::memcpy(p, &v, 8);
        return;
    }
    auto store = [c](uint8_t* q) { std::memcpy(q, &c, 8); };
#endif
    if (len < kWide) {
        for (int32_t i = 0; i < len; ++i) p[i] = uint8_t(c4);
        return;
    }
    uint8_t* const last = p + len - kWide;
    for (; p < last; p += kWide) store(p);
    store(last);
}

// The edge walk on the current band; the walk runs towards increasing x.
[[gnu::noinline]] void WalkEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    edgewalk::NoAttr none;
    edgewalk::Walk(x0, y0, x1, y1, clip_first, clip_last, none);
}

// Cuts the edge at the side borders: the parts beyond them become vertical edges on column
// 0 or 319 over their own rows, so every covered row keeps a column on each side. The
// crossings are taken in 64 bits, where the 32-bit products of far corners would overflow.
// Inlined into the fills, where the calls and the reloaded band cost a small polygon more
// than its rows do.
[[gnu::always_inline]] inline void ClipEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    // Ends ordered by column without a branch: the order is the shape's and mispredicts.
    const bool swap = x1 < x0;
    int64_t ax = edgewalk::Pick(swap, x1, x0), ay = edgewalk::Pick(swap, y1, y0);
    int64_t bx = edgewalk::Pick(swap, x0, x1), by = edgewalk::Pick(swap, y0, y1);
    if (bx < 0) {
        ax = bx = 0;
    } else if (ax < 0) {
        const int64_t yc = ay + ((0 - ax) * (by - ay)) / (bx - ax);
        WalkEdge(0, ay, 0, yc);
        ax = 0;
        ay = yc;
    }
    if (ax >= 320) {
        ax = bx = 319;
    } else if (bx >= 320) {
        const int64_t yc = ay + ((320 - ax) * (by - ay)) / (bx - ax);
        WalkEdge(319, yc, 319, by);
        bx = 319;
        by = yc;
    }
    // ax <= bx here, so the walk takes the ends as they are.
    edgewalk::NoAttr none;
    edgewalk::Walk(ax, ay, bx, by, clip_first, clip_last, none);
}

// Sets top, bot and the band of visible rows for corner rows ys; false when no row shows.
bool BeginPolygon(const int32_t* ys, int n, int32_t colour) {
    top = 4096;
    bot = -4096;
    for (int i = 0; i < n; ++i) {
        if (ys[i] < top) top = ys[i];
        if (ys[i] > bot) bot = ys[i];
    }
    // Rows top .. bot - 1 are drawn; only screen rows are kept.
    const int64_t first = std::max<int64_t>(top, 0);
    const int64_t last = std::min<int64_t>(int64_t(bot) - 1, kRows - 1);
    if (first > last) return false;
    clip_first = first;
    clip_last = last;
    colour4 = uint32_t(uint8_t(colour)) * 0x01010101u;
    ASMCLEAREDGEBUFF(int32_t(last - first + 1));
    return true;
}

void DrawRows() {
    const int32_t rows = int32_t(clip_last - clip_first + 1);
    uint8_t* line = d_buffer + clip_first * 320;
    for (int32_t r = 0; r < rows; ++r, line += 320) {
        const PACKED_GEDGE* e = &Packed_edges[r * 2];
        if (e[1].x == kEmpty) continue;
        const int32_t l = e[0].x, rt = e[1].x;
        const int32_t a = std::min(l, rt);
        const int32_t len = l > rt ? l - rt : rt - l;
        // Room for a whole short-span store: only the frame's last row can lack it.
        const bool room = clip_first + r < kRows - 1 || a <= 320 - kSpanRoom;
        SpanWriteSpan(line + a, len, colour4, room);
    }
}

// Small polygons through SIMD lanes: natively with SSE2; not in the WebAssembly build, whose
// site has a size bound that the two inlined copies would pass.
#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#define FAST_SMALL_POLYGONS 1
#else
#define FAST_SMALL_POLYGONS 0
#endif

#if FAST_SMALL_POLYGONS
// Polygons of at most eight rows wholly on the screen, the packed rows' records kept in the
// lanes of two registers, row k of the polygon in lane k: each edge is recorded into every
// row at once, by the same rules and in the same order as the walk records it row by row.
// Such a polygon needs no border cut and no band, and lane k of an edge covering it records
// x0 + floor((j * ax + bias) / ay) with j = |k - y0|, as in edgewalk::Walk. The division is
// the high half of 2n * m with m = ceil(2^15 / ay), ay = 1..8: exact for every n < 4681 (the
// error n * (m * ay - 2^15) stays below 2^15), and the lanes reach n = 8 * 319 + 7.
constexpr int32_t kSmallRows = 8;

struct SmallRows {
    __m128i left = _mm_set1_epi16(-1), right = _mm_set1_epi16(-1);
};

// Lane e of v in every lane (e < 4).
template <int e>
inline __m128i Spread(__m128i v) {
    return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, e * 0x55), 0);
}

// The set-up of every edge at once, edge e in lane e (e < 4).
struct SmallEdges {
    __m128i lo_1, hi1, tx2, c2, m, sx, start;
};

// Edge e runs from corner e to corner e + 1 (the last one back to corner 0), rows relative
// to the polygon's top. Walked towards increasing x from (sx, sy) over rows lo..hi, lane k
// (row k) lies j = |k - sy| rows along it and records x = sx + floor((j * ax + bias) / by),
// bias = by - 1 for an x-major edge, by = max(ay, 1); the doubled numerator 2 (j * ax + bias)
// is 2 ((k - sy) * tx + bias), tx the column change from the upper end to the lower. An
// edge of no length covers no row; the start of an x-major edge is the row start.
template <int kCorners>
inline SmallEdges SmallSetup(const int32_t* xs, const int32_t* ys, int32_t top) {
    const __m128i xy =
        _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xs)),
                        _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ys)), _mm_set1_epi32(top)));
    // The next corner's in each lane.
    constexpr int kNext = kCorners == 4 ? _MM_SHUFFLE(0, 3, 2, 1) : _MM_SHUFFLE(3, 0, 2, 1);
    const __m128i nxy = _mm_shufflehi_epi16(_mm_shufflelo_epi16(xy, kNext), kNext);
    const __m128i x0 = _mm_unpacklo_epi64(xy, xy), y0 = _mm_unpackhi_epi64(xy, xy);
    const __m128i x1 = _mm_unpacklo_epi64(nxy, nxy), y1 = _mm_unpackhi_epi64(nxy, nxy);
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), none = _mm_set1_epi16(-1);
    const __m128i swap = _mm_cmpgt_epi16(x0, x1);
    const __m128i sy = _mm_or_si128(_mm_and_si128(swap, y1), _mm_andnot_si128(swap, y0));
    const __m128i d = _mm_sub_epi16(x1, x0);
    const __m128i ax = _mm_max_epi16(d, _mm_sub_epi16(zero, d));
    const __m128i lo = _mm_min_epi16(y0, y1), hi = _mm_max_epi16(y0, y1);
    const __m128i ay = _mm_sub_epi16(hi, lo);
    const __m128i xmajor = _mm_cmpgt_epi16(ax, ay);
    const __m128i by = _mm_max_epi16(ay, one);
    const __m128i bias = _mm_and_si128(xmajor, _mm_sub_epi16(by, one));
    const __m128i empty = _mm_cmpeq_epi16(_mm_or_si128(ax, ay), zero);
    const __m128i up = _mm_cmpgt_epi16(y0, y1);
    const __m128i tx = _mm_sub_epi16(_mm_xor_si128(d, up), up);
    const __m128i c = _mm_sub_epi16(bias, _mm_mullo_epi16(sy, tx));
    // ceil(2^15 / by) = floor(32767 / by) + 1, by = 1..8: the float quotient is within far
    // less than 1 / by of the exact one, so its truncation is exact.
    const __m128 q = _mm_div_ps(_mm_set1_ps(32767.0f), _mm_cvtepi32_ps(_mm_unpacklo_epi16(by, zero)));
    const __m128i m = _mm_add_epi16(_mm_packs_epi32(_mm_cvttps_epi32(q), zero), one);
    SmallEdges e;
    e.lo_1 = _mm_or_si128(_mm_andnot_si128(empty, _mm_sub_epi16(lo, one)), _mm_and_si128(empty, _mm_set1_epi16(127)));
    e.hi1 = _mm_add_epi16(hi, one);
    e.tx2 = _mm_add_epi16(tx, tx);
    e.c2 = _mm_add_epi16(c, c);
    e.m = m;
    e.sx = _mm_min_epi16(x0, x1);
    e.start = _mm_or_si128(_mm_and_si128(xmajor, sy), _mm_andnot_si128(xmajor, none));
    return e;
}

// Edge e of the set-up into the lanes; the first edge finds every row empty.
template <int e, bool kFirst>
[[gnu::always_inline]] inline void SmallEdge(SmallRows& rows, const SmallEdges& s) {
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i on = _mm_and_si128(_mm_cmpgt_epi16(lane, Spread<e>(s.lo_1)), _mm_cmplt_epi16(lane, Spread<e>(s.hi1)));
    const __m128i n2 = _mm_add_epi16(_mm_mullo_epi16(lane, Spread<e>(s.tx2)), Spread<e>(s.c2));
    const __m128i x = _mm_add_epi16(_mm_mulhi_epu16(n2, Spread<e>(s.m)), Spread<e>(s.sx));
    const __m128i none = _mm_set1_epi16(-1);
    if constexpr (kFirst) {
        rows.left = _mm_or_si128(_mm_and_si128(on, x), _mm_andnot_si128(on, none));
        return;
    }
    // The start of an x-major edge never replaces a right entry already recorded.
    const __m128i start = _mm_cmpeq_epi16(lane, Spread<e>(s.start));
    const __m128i empty = _mm_cmpeq_epi16(rows.left, none);
    const __m128i to_left = _mm_and_si128(on, empty);
    const __m128i keep_right = _mm_andnot_si128(_mm_cmpeq_epi16(rows.right, none), start);
    const __m128i to_right =
        _mm_andnot_si128(_mm_or_si128(_mm_or_si128(empty, _mm_cmpeq_epi16(rows.left, x)), keep_right), on);
    rows.left = _mm_or_si128(_mm_and_si128(to_left, x), _mm_andnot_si128(to_left, rows.left));
    rows.right = _mm_or_si128(_mm_and_si128(to_right, x), _mm_andnot_si128(to_right, rows.right));
}

// The spans of rows 0 .. rows - 1 from screen row first (all on the screen).
inline void SmallSpans(const SmallRows& r, int32_t first, int32_t rows, uint32_t c4) {
    const __m128i bare = _mm_cmpeq_epi16(r.right, _mm_set1_epi16(-1));
    // Rows without a span start at column 0 with no pixels.
    const __m128i lo = _mm_min_epi16(r.left, r.right);
    const __m128i from = _mm_andnot_si128(bare, lo);
    const __m128i len = _mm_andnot_si128(bare, _mm_sub_epi16(_mm_max_epi16(r.left, r.right), lo));
    alignas(16) int16_t a[kSmallRows], n[kSmallRows];
    _mm_store_si128(reinterpret_cast<__m128i*>(a), from);
    _mm_store_si128(reinterpret_cast<__m128i*>(n), len);
    uint8_t* line = d_buffer + first * 320;
    for (int32_t k = 0; k < rows; ++k, line += 320) {
        const bool room = first + k < kRows - 1 || a[k] <= 320 - kSpanRoom;
        SpanWriteSpan(line + a[k], n[k], c4, room);
    }
}

// Draws the polygon of kCorners corners (xs and ys hold four values) through the lanes and
// returns true when it is small and on the screen; false leaves it to the general path.
template <int kCorners>
[[gnu::always_inline]] inline bool SmallPolygon(const int32_t* xs, const int32_t* ys, int32_t colour) {
    int32_t t = ys[0], b = ys[0], outside = 0;
    for (int i = 0; i < kCorners; ++i) {
        t = std::min(t, ys[i]);
        b = std::max(b, ys[i]);
        outside |= xs[i] | (319 - xs[i]);
    }
    const int32_t rows = b - t;
    if ((outside | t | (kRows - b)) < 0 || rows > kSmallRows) return false;
    if (rows == 0) return true;
    const SmallEdges s = SmallSetup<kCorners>(xs, ys, t);
    SmallRows r;
    SmallEdge<0, true>(r, s);
    SmallEdge<1, false>(r, s);
    SmallEdge<2, false>(r, s);
    if constexpr (kCorners == 4) SmallEdge<3, false>(r, s);
    SmallSpans(r, t, rows, uint32_t(uint8_t(colour)) * 0x01010101u);
    return true;
}

// Draws the polygon through the quad outlines' lanes and returns true when every corner lies on
// the screen (rows 0..200); false leaves it to the general path. On the screen no edge is cut, and
// the lanes record every row's columns by the walk's rules, in the same edge order.
inline bool OnScreenPolygon(const int32_t* xs, const int32_t* ys, uint32_t c4) {
    quadfill::OUTLINE o;
    if (!quadfill::FlatSpans<quadfill::kFromZero>(xs, ys, o)) return false;
    const int32_t first = o.first, rows = o.rows;
    uint8_t* line = d_buffer + first * 320;
    for (int32_t r = 0; r < rows; ++r, line += 320) {
        const uint32_t span = quadfill::FlatSpan(r);
        const int32_t a = int32_t(span & 0xFFFF);
        const bool room = first + r < kRows - 1 || a <= 320 - kSpanRoom;
        SpanWriteSpan(line + a, int32_t(span >> 16), c4, room);
    }
    return true;
}
#endif

}  // namespace

void SetClipRows(int32_t first, int32_t last) {
    clip_first = std::clamp(first, 0, kRows - 1);
    clip_last = std::clamp<int64_t>(last, clip_first - 1, kRows - 1);
}

void ASMDRAWCLIPEDGE(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { ClipEdge(x0, y0, x1, y1); }

void SpanWriteBytes(uint8_t* p, int32_t len, uint32_t c4) {
    for (int32_t i = 0; i < len; ++i) p[i] = uint8_t(c4);
}

void SpanWriteWords(uint8_t* p, int32_t len, uint32_t c4) { SpanWrite(p, len, c4); }

void SpanWriteFill(uint8_t* p, int32_t len, uint32_t c4, bool room) { SpanWriteSpan(p, len, c4, room); }

void AsmPolyF4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
               int32_t colour) {
    const int32_t ys[4] = {y0, y1, y2, y3};
#if FAST_SMALL_POLYGONS
    const int32_t xs[4] = {x0, x1, x2, x3};
    if (SmallPolygon<4>(xs, ys, colour)) return;
    if (OnScreenPolygon(xs, ys, uint32_t(uint8_t(colour)) * 0x01010101u)) return;
#endif
    if (!BeginPolygon(ys, 4, colour)) return;
    ClipEdge(x0, y0, x1, y1);
    ClipEdge(x1, y1, x2, y2);
    ClipEdge(x2, y2, x3, y3);
    ClipEdge(x3, y3, x0, y0);
    DrawRows();
}

void ASMPOLYF3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour) {
#if FAST_SMALL_POLYGONS
    const int32_t xs[4] = {x0, x1, x2, x2}, ys4[4] = {y0, y1, y2, y2};
    if (SmallPolygon<3>(xs, ys4, colour)) return;
    // The triangle as the quad whose fourth corner repeats the third: that edge records nothing.
    if (OnScreenPolygon(xs, ys4, uint32_t(uint8_t(colour)) * 0x01010101u)) return;
#endif
    const int32_t ys[3] = {y0, y1, y2};
    if (!BeginPolygon(ys, 3, colour)) return;
    ClipEdge(x0, y0, x1, y1);
    ClipEdge(x1, y1, x2, y2);
    ClipEdge(x2, y2, x0, y0);
    DrawRows();
}

// The unclipped walk in 16-bit positions over the packed rows themselves; records on rows
// outside them are dropped, so nothing lands beyond the edge storage. (Exchanging the end
// points also when x0 = x1 records the same columns, so the common walk serves.)
void ASMDRAWEDGE(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t first = clip_first, last = clip_last;
    clip_first = 0;
    clip_last = kRows - 1;
    WalkEdge(int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1));
    clip_first = first;
    clip_last = last;
}

// Columns min(x0, x1) .. max(x0, x1) - 1 of row y: a leading odd byte, 16-bit pairs of the
// colour, a trailing odd byte. Rows off the screen draw nothing and columns are cut to
// 0..319, so the 16-bit offset never reaches past the frame.
void ASMDRAWFRUN(int32_t y, int32_t x0, int32_t x1, uint8_t colour) {
    int32_t a = int16_t(x0), b = int16_t(x1);
    const int32_t row = int16_t(y);
    if (a > b) std::swap(a, b);
    a = std::max(a, 0);
    b = std::min(b, 320);
    if (row < 0 || row >= kRows || a >= b) return;
    uint8_t* p = d_buffer + uint16_t(row * 320 + a);
    int32_t count = b - a;
    if (reinterpret_cast<uintptr_t>(p) & 1) {
        *p++ = colour;
        --count;
    }
    const uint8_t pair[2] = {colour, colour};
    for (; count >= 2; count -= 2, p += 2) std::memcpy(p, pair, 2);
    if (count) *p = colour;
}

void ASMCLEAREDGEBUFF(int32_t rows) {
    const int32_t n = std::clamp(rows, 0, kRows);
    for (int32_t r = 0; r < n; ++r) {
        Packed_edges[r * 2].x = kEmpty;
        Packed_edges[r * 2 + 1].x = kEmpty;
    }
}
