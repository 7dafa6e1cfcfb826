// slopes_avx2.cpp — the bump-lit span's pixels eight at a time with the slopes of a block
// fetched by one AVX2 gather. Built with AVX2 enabled; chosen only on processors that have it.
#include "engine/fastpoly/slopes.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace {
#include "engine/fastpoly/slopes_wide.inc"

struct GatherFetch {
    // 32 bits from each entry (the table has one entry to spare past the page), the low half kept.
    static __m128i Slopes(const int16_t* slope, __m128i off) {
        const __m256i words =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(slope), _mm256_cvtepu16_epi32(off), 2);
        const __m256i low =
            _mm256_shuffle_epi8(words, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1,
                                                        4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
        return _mm256_castsi256_si128(_mm256_permute4x64_epi64(low, 0x08));
    }
};
}  // namespace

const SLOPE_PIXELS slope_pixels_avx2 = SlopeBlocks<GatherFetch>;
const SLOPE_ROW slope_row_avx2 = SlopeRowBlocks<GatherFetch>;
#else
const SLOPE_PIXELS slope_pixels_avx2 = nullptr;
#if defined(__SSE2__)
const SLOPE_ROW slope_row_avx2 = nullptr;
#endif
#endif
