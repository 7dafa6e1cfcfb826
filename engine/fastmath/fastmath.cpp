// fastmath.cpp — fast (column-vector, shift-by-12) matrix rotations, batch transform with
// projection, and the depth sort of faces.
#include "engine/fastmath/fastmath.h"
#include "engine/fastmath/fastmath_internal.h"

#include <algorithm>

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

void AsmRotPers(const MATRIX* matrix, const VECTOR* t, const VECTOR* in, VECTOR* out, int count) {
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

void AsmRot(const MATRIX* matrix, const VECTOR* in, VECTOR* out, int count) {
    for (int n = 0; n < count; ++n) {
        const int32_t x = in[n].vx, y = in[n].vy, z = in[n].vz;
        out[n].vx = RowTimes(matrix, 0, x, y, z);
        out[n].vy = RowTimes(matrix, 1, x, y, z);
        out[n].vz = RowTimes(matrix, 2, x, y, z);
    }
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
            std::sort(list, list + n, [info](int32_t a, int32_t b) {
                return info[a].z != info[b].z ? info[a].z > info[b].z : a < b;
            });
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
// than 2047 from the first entry's or spanning more than four per entry, and lists of more
// than 512, go to the tagged words.
void AsmSortFaces(int32_t* list, const FACE_INFO* info, int count) {
    if (count < 1) return;
    const int n = count + 1;
    if (n > 512) {
        AsmSortFacesWords(list, info, count);
        return;
    }
    // Each entry's distance from the first one's key, offset into a count table that is kept
    // all zero between calls: counted while the keys are read, cleared again after use.
    constexpr int32_t kHalf = 2048;
    static uint32_t counts[2 * kHalf];
    static uint32_t slots[512];
    static int32_t entries[512];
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
