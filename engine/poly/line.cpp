// line.cpp — DrawLine, the one-pixel run-length line drawer of the overlays.
#include <algorithm>
#include <cstdint>

#include "engine/poly/poly.h"
#include "engine/system/system.h"

static inline void PlotVisible(int64_t x, int64_t y, uint8_t col) {
    if (x >= 0 && x <= 319 && y >= 0 && y <= 199) d_buffer[y * 320 + x] = col;
}

// The walk takes its minor step before it plots: pass c (1..n) plots major coordinate
// start + (c - 1) and minor coordinate start + floor(c * minor / major). Only the passes whose
// major coordinate is on the screen are run, so a line far off screen costs nothing.
void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t col) {
    const uint8_t c = uint8_t(col);
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;

    if (ax == 0 && ay == 0) {
        // The one pass: error 0 >= 0 takes the minor step first.
        PlotVisible(int64_t(x0) + 1, y0, c);
        return;
    }
    const bool xmajor = ax > ay;
    const int64_t major = xmajor ? ax : ay, minor = xmajor ? ay : ax;
    const int64_t m0 = xmajor ? x0 : y0, n0 = xmajor ? y0 : x0;
    const int64_t ms = xmajor ? sx : sy, ns = xmajor ? sy : sx;
    const int64_t limit = xmajor ? 319 : 199;
    // Passes whose major coordinate m0 + ms * (c - 1) lies in 0..limit.
    int64_t lo = ms > 0 ? 1 - m0 : m0 - limit + 1;
    int64_t hi = ms > 0 ? limit - m0 + 1 : m0 + 1;
    lo = std::max<int64_t>(lo, 1);
    hi = std::min<int64_t>(hi, major);
    for (int64_t p = lo; p <= hi; p++) {
        int64_t m = m0 + ms * (p - 1);
        int64_t n = n0 + ns * int64_t(uint64_t(p) * uint64_t(minor) / uint64_t(major));
        if (xmajor)
            PlotVisible(m, n, c);
        else
            PlotVisible(n, m, c);
    }
}
