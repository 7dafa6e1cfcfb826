// slopes_sse2.cpp — the bump-lit span's pixels eight at a time in SSE2, the slopes fetched lane
// by lane.
#include "engine/fastpoly/slopes.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {
#include "engine/fastpoly/slopes_wide.h"

struct LaneFetch {
    // Two chains of four insertions each, joined: half the wait of one chain of eight.
    static __m128i Slopes(const int16_t* slope, __m128i off) {
        __m128i a = _mm_cvtsi32_si128(uint16_t(slope[_mm_extract_epi16(off, 0)]));
        __m128i b = _mm_cvtsi32_si128(uint16_t(slope[_mm_extract_epi16(off, 4)]));
        a = _mm_insert_epi16(a, slope[_mm_extract_epi16(off, 1)], 1);
        b = _mm_insert_epi16(b, slope[_mm_extract_epi16(off, 5)], 1);
        a = _mm_insert_epi16(a, slope[_mm_extract_epi16(off, 2)], 2);
        b = _mm_insert_epi16(b, slope[_mm_extract_epi16(off, 6)], 2);
        a = _mm_insert_epi16(a, slope[_mm_extract_epi16(off, 3)], 3);
        b = _mm_insert_epi16(b, slope[_mm_extract_epi16(off, 7)], 3);
        return _mm_unpacklo_epi64(a, b);
    }
};
}  // namespace

const SLOPE_PIXELS slope_pixels_sse2 = SlopeBlocks<LaneFetch>;
const SLOPE_ROW slope_row_sse2 = SlopeRowBlocks<LaneFetch>;
#else
const SLOPE_PIXELS slope_pixels_sse2 = nullptr;
#endif
