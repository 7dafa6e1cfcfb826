// edge_avx2.cpp — the spans' records of a quad on or near the screen, sixteen rows to a block, in
// AVX2. Built with AVX2 enabled; chosen only on processors that have it (quadfill::use_avx2).
#include "engine/fastpoly/quadfill.h"

#if QUAD_LANES && defined(__AVX2__)
#include <immintrin.h>

namespace quadfill {
namespace {
#include "engine/fastpoly/quadlanes.inc"

template <int32_t Attrs, bool Clipped>
void SpansInLanesAvx2(__m128i corners, const LANES4* attr, OUTLINE& o) {
    SpansInLanesBody<Attrs, Clipped, LANES16>(corners, attr, o);
}
}  // namespace

const SPANS_IN_LANES spans_in_lanes_avx2[2][2] = {{SpansInLanesAvx2<2, false>, SpansInLanesAvx2<2, true>},
                                                  {SpansInLanesAvx2<3, false>, SpansInLanesAvx2<3, true>}};
}  // namespace quadfill
#elif QUAD_LANES
namespace quadfill {
const SPANS_IN_LANES spans_in_lanes_avx2[2][2] = {};
}  // namespace quadfill
#endif
