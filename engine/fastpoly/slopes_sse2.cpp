// slopes_sse2.cpp — the bump-lit span's pixels eight at a time in SSE2, the slopes fetched lane
// by lane.
#include "engine/fastpoly/slopes.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {
#include "engine/fastpoly/slopes_wide.inc"
}  // namespace

const SLOPE_PIXELS slope_pixels_sse2 = SlopeBlocks<LaneFetch>;
const SLOPE_ROW slope_row_sse2 = SlopeRowBlocks<LaneFetch>;
#else
const SLOPE_PIXELS slope_pixels_sse2 = nullptr;
#endif
