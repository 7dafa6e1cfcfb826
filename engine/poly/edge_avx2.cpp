// edge_avx2.cpp — the spans' records of a quad wholly on the screen, sixteen rows to a block, in
// AVX2. Built with AVX2 enabled; chosen only on processors that have it (quadfill::use_avx2).
#include "engine/poly/quadfill.h"

#if QUAD_LANES && defined(__AVX2__)
#include <immintrin.h>

namespace quadfill {
namespace {
#include "engine/poly/quadlanes.h"

template <int32_t Attrs>
void SpansInLanesAvx2(__m128i corners, const LANES4* attr, OUTLINE& o) {
    SpansInLanesBody<Attrs, LANES16>(corners, attr, o);
}
}  // namespace

const SPANS_IN_LANES spans_in_lanes_avx2[2] = {SpansInLanesAvx2<2>, SpansInLanesAvx2<3>};
}  // namespace quadfill
#elif QUAD_LANES
namespace quadfill {
const SPANS_IN_LANES spans_in_lanes_avx2[2] = {nullptr, nullptr};
}  // namespace quadfill
#endif
