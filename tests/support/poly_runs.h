// poly_runs.h — reading back what a fill drew: the pixels of a row, the covered runs.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/poly_frame.h"
#include "support/poly_model.h"

using Runs = std::vector<std::pair<int32_t, int32_t>>;

// The runs [first, last] of row y whose pixels differ from the background 0.
Runs CoveredRuns(const GuardedFrame& f, int32_t y);
// The pixels of row y from column x0 to x1 inclusive.
std::vector<int32_t> RowPixels(const GuardedFrame& f, int32_t y, int32_t x0, int32_t x1);
// Many polygons of the kind (quads and, for the Gouraud kind, triangles) with corners anywhere
// in 32 bits, as behind-the-viewer projections give them; true when the guard bytes are untouched afterwards.
bool FarCornersStayInFrame(FillKind kind, uint32_t seed, int32_t polygons);
