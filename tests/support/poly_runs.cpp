// poly_runs.cpp — reading back rows of the frame, and the far-corner stress of every fill.
#include "support/poly_runs.h"

#include <random>

#include "support/poly_check.h"

// Reads rows back from a guarded frame and drives the engine's fills with extreme corners.
// CoveredRuns takes 0 as background, so a pixel drawn in colour 0 splits a run.
Runs CoveredRuns(const GuardedFrame& f, int32_t y) {
    Runs runs;
    for (int32_t x = 0; x < 320; x++) {
        if (f.at(x, y) == 0) continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

std::vector<int32_t> RowPixels(const GuardedFrame& f, int32_t y, int32_t x0, int32_t x1) {
    std::vector<int32_t> p;
    for (int32_t x = x0; x <= x1; x++) p.push_back(f.at(x, y));
    return p;
}

bool FarCornersStayInFrame(FillKind kind, uint32_t seed, int32_t polygons) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> near(-1000, 1000);
    GuardedFrame f;
    for (int32_t n = 0; n < polygons; n++) {
        ModelCorner c[4];
        for (ModelCorner& k : c) {
            // Supplies z and the attributes; x and y are replaced below.
            k = RandomCorner(rng, 200);
            // Projected coordinates reach +-2^31 behind the viewer; mix them with near ones.
            k.x = (rng() & 3) == 0 ? any(rng) : near(rng) * ((rng() & 1) ? 1 : 2000000 / 384);
            k.y = (rng() & 3) == 0 ? any(rng) : near(rng) * ((rng() & 1) ? 1 : 2000000 / 384);
            if ((rng() & 7) == 0) k.z = any(rng);
        }
        // Odd rounds draw a triangle from the first three corners, even rounds a quad.
        EngineFill(kind, c, (n & 1) ? 3 : 4, uint8_t(n));
    }
    return f.guards_intact();
}
