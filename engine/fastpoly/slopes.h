// slopes.h — inside the engine: the bump-lit span's slope table and its pixel kernels, plain,
// SSE2 and AVX2, the fastest for the processor chosen at start.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Each texel's (t[i+1] - t[i-1]) + (t[i+256] - t[i-256]), offsets wrapped within the page,
// between PrepareSlopes and ReleaseSlopes; null outside them. The entry after the last is
// readable. The two are the fills' interface, declared for their callers in engine/poly/poly.h.
extern const int16_t* slopes;
void PrepareSlopes();
void ReleaseSlopes();

// count >= 1 pixels of the bump-lit span from p: clamp(slope[texel] + shade, 0, 254), with the
// 8.8 accumulators u, v and c at the first pixel and their steps. room says that the 7 bytes
// after the span lie in the frame too, so a kernel may read and write back bytes there.
using SLOPE_PIXELS = void (*)(uint8_t* p, int32_t count, const int16_t* slope, uint16_t u, uint16_t v, uint16_t c,
                              uint16_t su, uint16_t sv, uint16_t sc, bool room);
// One pixel per step.
void SlopePixelsPlain(uint8_t* p, int32_t count, const int16_t* slope, uint16_t u, uint16_t v, uint16_t c, uint16_t su,
                      uint16_t sv, uint16_t sc, bool room);
// Eight at a time; null where the build has no SSE2, or no AVX2 (or the processor lacks it).
extern const SLOPE_PIXELS slope_pixels_sse2;
extern const SLOPE_PIXELS slope_pixels_avx2;
// The kernel DrawGTRun uses, chosen at start. Tests and benchmarks set it to each.
extern SLOPE_PIXELS slope_pixels;

#if defined(__SSE2__)
// The same kernels from a span's lanes as the fills hold them: the accumulators u, v and c in
// lanes 0, 1 and 2 of start, their steps in those of steps; null as above. DrawGTRun's callers
// use the one that goes with slope_pixels.
using SLOPE_ROW = void (*)(uint8_t* p, int32_t count, const int16_t* slope, __m128i start, __m128i steps, bool room);
extern const SLOPE_ROW slope_row_sse2;
extern const SLOPE_ROW slope_row_avx2;
#endif
