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
#include "engine/poly/poly.h"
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
    if (!BeginPolygon(ys, 4, colour)) return;
    ClipEdge(x0, y0, x1, y1);
    ClipEdge(x1, y1, x2, y2);
    ClipEdge(x2, y2, x3, y3);
    ClipEdge(x3, y3, x0, y0);
    DrawRows();
}

void ASMPOLYF3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour) {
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
