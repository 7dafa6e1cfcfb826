// slopes.h — inside the engine: the bump-lit span's slope table.
#pragma once

#include <cstdint>

// Each texel's (t[i+1] - t[i-1]) + (t[i+256] - t[i-256]), offsets wrapped within the page,
// between PrepareSlopes and ReleaseSlopes (engine/poly/poly.h); null outside them. The entry
// after the last is readable.
extern const int16_t* slopes;
