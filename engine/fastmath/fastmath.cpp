// fastmath.cpp — fast (column-vector, shift-by-12) matrix rotations, batch transform with
// projection, and the depth sort of faces.
#include "engine/fastmath/fastmath.h"
#include "engine/fastmath/fastmath_internal.h"

#include <algorithm>
#include <cstdint>
#include <vector>
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <smmintrin.h>
#define FASTMATH_SSE41 1
#endif

#include "engine/include/sine.h"

namespace {

// Unshifted sums of the rotation in progress; every new entry is made from the old ones.
MATRIX TEMP_MATRIX;

// 1 while the current pass of AsmSortFaces has swapped nothing.
uint8_t SORT_DONE;

int32_t SineAt(int32_t angle) {
    // The table covers 0..5119; anything else is reduced to one turn instead of read past it.
    if (angle < 0 || angle > 5119) return sintab[angle & 4095];
    return sintab[angle];
}

int32_t CosineAt(int32_t angle) { return sintab[(angle + 1024) & 4095]; }

// Columns p and q mixed: p' = c*p + s*q, q' = c*q - s*p, each sum shifted by 12 on its own.
void MixColumns(MATRIX* matrix, int p, int q, int32_t c, int32_t s) {
    for (int i = 0; i < 3; ++i) {
        TEMP_MATRIX.m[i][p] = c * matrix->m[i][p] + s * matrix->m[i][q];
        TEMP_MATRIX.m[i][q] = c * matrix->m[i][q] - s * matrix->m[i][p];
    }
    for (int i = 0; i < 3; ++i) {
        matrix->m[i][p] = TEMP_MATRIX.m[i][p] >> 12;
        matrix->m[i][q] = TEMP_MATRIX.m[i][q] >> 12;
    }
}

// Row r of the matrix applied to (x, y, z), every product shifted on its own.
int32_t RowTimes(const MATRIX* matrix, int r, int32_t x, int32_t y, int32_t z) {
    return ((x * matrix->m[r][0]) >> 12) + ((y * matrix->m[r][1]) >> 12) + ((z * matrix->m[r][2]) >> 12);
}

// Truncating division that wraps like the rest of the arithmetic: INT32_MIN / -1 gives
// INT32_MIN instead of a processor fault.
int32_t Divide(int32_t num, int32_t den) {
    if (den == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(num));
    return num / den;
}

}  // namespace

void AsmInitMatrix(MATRIX* matrix) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) matrix->m[i][j] = i == j ? 4096 : 0;
    }
}

void AsmRotMatrixX(MATRIX* matrix, int32_t angle) { MixColumns(matrix, 1, 2, CosineAt(angle), SineAt(angle)); }

void AsmRotMatrixY(MATRIX* matrix, int32_t angle) {
    // col0 = c*col0 - s*col2, col2 = s*col0 + c*col2: the mix with the sine negated.
    MixColumns(matrix, 0, 2, CosineAt(angle), -SineAt(angle));
}

void AsmRotMatrixZ(MATRIX* matrix, int32_t angle) { MixColumns(matrix, 0, 1, CosineAt(angle), SineAt(angle)); }

void RotMatrix(MATRIX* matrix, const VECTOR* ang) {
    AsmInitMatrix(matrix);
    AsmRotMatrixX(matrix, ang->vx);
    AsmRotMatrixY(matrix, ang->vy);
    AsmRotMatrixZ(matrix, ang->vz);
}

void AsmRotPersPlain(const MATRIX* matrix, const VECTOR* t, const VECTOR* in, VECTOR* out, int count) {
    for (int n = 0; n < count; ++n) {
        const int32_t x = in[n].vx, y = in[n].vy, z = in[n].vz;
        const int32_t cx = RowTimes(matrix, 0, x, y, z) + t->vx;
        const int32_t cy = RowTimes(matrix, 1, x, y, z) + t->vy;
        const int32_t cz = RowTimes(matrix, 2, x, y, z) + t->vz;
        out[n].vz = cz;
        if (cz != 0) {
            out[n].vx = Divide(cx * 384, cz) + 160;
            out[n].vy = Divide(cy * 384, cz) + 100;
        } else {
            out[n].vx = cx + 160;
            out[n].vy = cy + 100;
        }
    }
}

void AsmRotPlain(const MATRIX* matrix, const VECTOR* in, VECTOR* out, int count) {
    for (int n = 0; n < count; ++n) {
        const int32_t x = in[n].vx, y = in[n].vy, z = in[n].vz;
        out[n].vx = RowTimes(matrix, 0, x, y, z);
        out[n].vy = RowTimes(matrix, 1, x, y, z);
        out[n].vz = RowTimes(matrix, 2, x, y, z);
    }
}

#if defined(FASTMATH_SSE41)
namespace {

#define SSE41 __attribute__((target("sse4.1")))

// Four VECTORs, 48 bytes (x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3), as lanes of x, y and z.
SSE41 inline void LoadFour(const VECTOR* in, __m128i& x, __m128i& y, __m128i& z) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + 1);
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + 2);
    x = _mm_shuffle_epi32(_mm_blend_epi16(_mm_blend_epi16(a, b, 0x30), c, 0x0C), _MM_SHUFFLE(1, 2, 3, 0));
    y = _mm_shuffle_epi32(_mm_blend_epi16(_mm_blend_epi16(a, b, 0xC3), c, 0x30), _MM_SHUFFLE(2, 3, 0, 1));
    z = _mm_shuffle_epi32(_mm_blend_epi16(_mm_blend_epi16(a, b, 0x0C), c, 0xC3), _MM_SHUFFLE(3, 0, 1, 2));
}

// The way back: each shuffle above undoes itself, the blends pick the lanes of each block.
SSE41 inline void StoreFour(VECTOR* out, __m128i x, __m128i y, __m128i z) {
    x = _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 2, 3, 0));  // x0 x3 x2 x1
    y = _mm_shuffle_epi32(y, _MM_SHUFFLE(2, 3, 0, 1));  // y1 y0 y3 y2
    z = _mm_shuffle_epi32(z, _MM_SHUFFLE(3, 0, 1, 2));  // z2 z1 z0 z3
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_blend_epi16(_mm_blend_epi16(x, y, 0x0C), z, 0x30));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 1, _mm_blend_epi16(_mm_blend_epi16(y, z, 0x0C), x, 0x30));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 2, _mm_blend_epi16(_mm_blend_epi16(z, x, 0x0C), y, 0x30));
}

// The matrix's entries, each in all four lanes.
struct Rows {
    __m128i m[3][3];
};

SSE41 inline Rows Spread(const MATRIX* matrix) {
    Rows r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = _mm_set1_epi32(matrix->m[i][j]);
    return r;
}

// RowTimes in four lanes: the low 32 bits of each product, shifted on its own.
SSE41 inline __m128i RowTimesFour(const Rows& m, int r, __m128i x, __m128i y, __m128i z) {
    const __m128i px = _mm_srai_epi32(_mm_mullo_epi32(x, m.m[r][0]), 12);
    const __m128i py = _mm_srai_epi32(_mm_mullo_epi32(y, m.m[r][1]), 12);
    const __m128i pz = _mm_srai_epi32(_mm_mullo_epi32(z, m.m[r][2]), 12);
    return _mm_add_epi32(_mm_add_epi32(px, py), pz);
}

// Truncating 32-bit division in four lanes through doubles. Exact: a quotient of two 32-bit
// integers that is not whole lies at least 1/|den| from the next whole number, and the rounded
// double lies within |num/den| * 2^-53 <= 2^-22/|den| of it, so truncation finds the same
// integer. INT32_MIN / -1 gives 2^31, which the conversion turns into INT32_MIN: the wrap.
SSE41 inline __m128i DivideFour(__m128i num, __m128i den) {
    const __m128d lo = _mm_div_pd(_mm_cvtepi32_pd(num), _mm_cvtepi32_pd(den));
    const __m128d hi = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(num, _MM_SHUFFLE(1, 0, 3, 2))),
                                  _mm_cvtepi32_pd(_mm_shuffle_epi32(den, _MM_SHUFFLE(1, 0, 3, 2))));
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
}

SSE41 void RotPersFour(const MATRIX* matrix, const VECTOR* t, const VECTOR* in, VECTOR* out, int count) {
    const Rows m = Spread(matrix);
    const __m128i tx = _mm_set1_epi32(t->vx), ty = _mm_set1_epi32(t->vy), tz = _mm_set1_epi32(t->vz);
    const __m128i k384 = _mm_set1_epi32(384), one = _mm_set1_epi32(1);
    const __m128i cx160 = _mm_set1_epi32(160), cy100 = _mm_set1_epi32(100);
    for (int n = 0; n + 4 <= count; n += 4) {
        __m128i x, y, z;
        LoadFour(in + n, x, y, z);
        const __m128i cx = _mm_add_epi32(RowTimesFour(m, 0, x, y, z), tx);
        const __m128i cy = _mm_add_epi32(RowTimesFour(m, 1, x, y, z), ty);
        const __m128i cz = _mm_add_epi32(RowTimesFour(m, 2, x, y, z), tz);
        // At depth 0 the point stays unscaled: cx over 1 in place of cx * 384 over 0.
        const __m128i flat = _mm_cmpeq_epi32(cz, _mm_setzero_si128());
        const __m128i den = _mm_blendv_epi8(cz, one, flat);
        const __m128i qx = DivideFour(_mm_blendv_epi8(_mm_mullo_epi32(cx, k384), cx, flat), den);
        const __m128i qy = DivideFour(_mm_blendv_epi8(_mm_mullo_epi32(cy, k384), cy, flat), den);
        StoreFour(out + n, _mm_add_epi32(qx, cx160), _mm_add_epi32(qy, cy100), cz);
    }
}

SSE41 void RotFour(const MATRIX* matrix, const VECTOR* in, VECTOR* out, int count) {
    const Rows m = Spread(matrix);
    for (int n = 0; n + 4 <= count; n += 4) {
        __m128i x, y, z;
        LoadFour(in + n, x, y, z);
        StoreFour(out + n, RowTimesFour(m, 0, x, y, z), RowTimesFour(m, 1, x, y, z), RowTimesFour(m, 2, x, y, z));
    }
}

#undef SSE41

bool HasSse41() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1") != 0;
    }();
    return has;
}

// Four at a time needs each block read before it is written: out the same as in, or apart.
bool FourAtATime(const VECTOR* in, const VECTOR* out, int count) {
    const uintptr_t i = reinterpret_cast<uintptr_t>(in), o = reinterpret_cast<uintptr_t>(out);
    const uintptr_t bytes = uintptr_t(count) * sizeof(VECTOR);
    return count >= 4 && (i == o || o + bytes <= i || i + bytes <= o) && HasSse41();
}

}  // namespace
#endif

// Four points at a time where the processor has SSE4.1 (a 32-bit multiply in each lane), the
// rest one by one as the plain form does them.
void AsmRotPers(const MATRIX* matrix, const VECTOR* t, const VECTOR* in, VECTOR* out, int count) {
    int done = 0;
#if defined(FASTMATH_SSE41)
    if (FourAtATime(in, out, count)) {
        done = count & ~3;
        RotPersFour(matrix, t, in, out, done);
    }
#endif
    AsmRotPersPlain(matrix, t, in + done, out + done, count - done);
}

void AsmRot(const MATRIX* matrix, const VECTOR* in, VECTOR* out, int count) {
    int done = 0;
#if defined(FASTMATH_SSE41)
    if (FourAtATime(in, out, count)) {
        done = count & ~3;
        RotFour(matrix, in, out, done);
    }
#endif
    AsmRotPlain(matrix, in + done, out + done, count - done);
}

// The plain form: bubble passes over the whole list until one swaps nothing.
void AsmSortFacesPlain(int32_t* list, const FACE_INFO* info, int count) {
    // count is the last position of the list; below 1 there is nothing to order.
    if (count < 1) return;
    do {
        SORT_DONE = 1;
        for (int k = 0; k < count; ++k) {
            if (info[list[k]].z < info[list[k + 1]].z) {
                const int32_t e = list[k];
                list[k] = list[k + 1];
                list[k + 1] = e;
                SORT_DONE = 0;
            }
        }
    } while (SORT_DONE == 0);
}

// The bubble passes leave the list in non-increasing key order with equal keys in their
// first order: exactly a stable sort. Each entry becomes one 64-bit word, the inverted key
// above its position, so that an ordinary sort of unique words gives that same order in
// O(n log n) instead of up to n passes. Lists of more than 512 entries come in ascending order
// (as a big model's renderer hands them over): then an entry's number stands for its first
// position, and sorting in place by key, then number, gives the same order without the words.
void AsmSortFacesWords(int32_t* list, const FACE_INFO* info, int count) {
    if (count < 1) return;
    static uint64_t words[512];
    static int32_t entries[512];
    const int n = count + 1;
    if (n > 512) {
        int k = 1;
        while (k < n && list[k - 1] < list[k]) ++k;
        if (k == n) {
            std::sort(list, list + n,
                      [info](int32_t a, int32_t b) { return info[a].z != info[b].z ? info[a].z > info[b].z : a < b; });
            return;
        }
        AsmSortFacesPlain(list, info, count);
        return;
    }
    for (int k = 0; k < n; ++k) {
        const uint32_t inverted = uint32_t(32767 - int32_t(info[list[k]].z));
        words[k] = (uint64_t(inverted) << 32) | uint32_t(k);
        entries[k] = list[k];
    }
    std::sort(words, words + n);
    for (int k = 0; k < n; ++k) list[k] = entries[words[k] & 0xFFFFFFFFu];
}

// A model's depths lie within its own size of each other, so the keys of a list span a few
// hundred values: one counting pass over that span (the farthest key first, entries of one
// key in their first order) is the same stable sort at a few instructions per entry. Keys more
// than 2047 from the first entry's or spanning more than four per entry, and lists longer than
// the room (512, or what ReserveSortFaces made), go to the tagged words.
// The counting pass's room: each entry's slot and the entries in their new order, for 512
// entries or as many as ReserveSortFaces last asked for.
static uint32_t slots_512[512];
static int32_t entries_512[512];
static std::vector<uint32_t> slots_room;
static std::vector<int32_t> entries_room;
static uint32_t* sort_slots = slots_512;
static int32_t* sort_entries = entries_512;
static int32_t sort_room = 512;

void ReserveSortFaces(int32_t entries) {
    if (entries <= sort_room) return;
    slots_room.resize(size_t(entries));
    entries_room.resize(size_t(entries));
    sort_slots = slots_room.data();
    sort_entries = entries_room.data();
    sort_room = entries;
}

void AsmSortFaces(int32_t* list, const FACE_INFO* info, int count) {
    if (count < 1) return;
    const int n = count + 1;
    if (n > sort_room) {
        AsmSortFacesWords(list, info, count);
        return;
    }
    // Each entry's distance from the first one's key, offset into a count table that is kept
    // all zero between calls: counted while the keys are read, cleared again after use.
    constexpr int32_t kHalf = 2048;
    static uint32_t counts[2 * kHalf];
    uint32_t* const slots = sort_slots;
    int32_t* const entries = sort_entries;
    const int32_t first = info[list[0]].z;
    uint32_t lo = kHalf, hi = kHalf;
    for (int k = 0; k < n; ++k) {
        const uint32_t slot = uint32_t(first - info[list[k]].z + kHalf);
        if (slot >= 2 * kHalf) {
            // Keys too far apart for the table: undo the counts so far, sort by tagged words.
            std::fill(counts + lo, counts + hi + 1, 0u);
            AsmSortFacesWords(list, info, count);
            return;
        }
        slots[k] = slot;
        ++counts[slot];
        lo = slot < lo ? slot : lo;
        hi = slot > hi ? slot : hi;
    }
    // A count table much longer than the list costs more than the tagged words.
    if (hi - lo > uint32_t(4 * n + 64)) {
        std::fill(counts + lo, counts + hi + 1, 0u);
        AsmSortFacesWords(list, info, count);
        return;
    }
    // Slots grow toward nearer keys: the counts from lo up become where each key's run starts.
    uint32_t at = 0;
#pragma GCC unroll 4
    for (uint32_t d = lo; d <= hi; ++d) {
        const uint32_t c = counts[d];
        counts[d] = at;
        at += c;
    }
    for (int k = 0; k < n; ++k) entries[counts[slots[k]]++] = list[k];
    std::fill(counts + lo, counts + hi + 1, 0u);
    std::copy(entries, entries + n, list);
}
