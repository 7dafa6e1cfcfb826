// frustrum.cpp — the frustum scene: a two-dimensional view frustum from a heading, its
// inside plotted in a fixed top view and in a view-relative picture.
#include "demo/frustrum.h"

#include <algorithm>

#include "demo/scenes_internal.h"
#include "engine/math/math.h"
#include "engine/poly/poly.h"
#include "engine/system/system.h"

PLANE frustrum_left, frustrum_right, frustrum_near, frustrum_far;
VECTOR ang;
uint8_t frustrum_cols[100 * 160];

namespace {

// Side value of the grid point (x, z); the scene ignores y.
int32_t Side(const PLANE& p, int32_t x, int32_t z) {
    return (z - p.origin.vz) * p.normal.vz + (x - p.origin.vx) * p.normal.vx;
}

VECTOR Turned(VECTOR v) {
    VECTOR out;
    RotatePoint(&v, &out, &ang);
    return out;
}

// Column 0 and row 0 count as outside.
bool OnScreen(int32_t x, int32_t y) { return x > 0 && x < 320 && y > 0 && y < 200; }

}  // namespace

void SetupFrustrumCols() {
    for (int z = 0; z < 100; ++z) {
        for (int x = 0; x < 160; ++x) frustrum_cols[x * 100 + z] = static_cast<uint8_t>(z);
    }
}

// The four planes from ang, as every picture starts.
static void SetupPlanes() {
    const int32_t a = ang.vy;
    const int16_t heading = static_cast<int16_t>(a);

    // The side planes lean out by 128 units (rcos 4016, rsin 799) either way of the heading.
    frustrum_left.normal = Turned({-4016, 0, -799});
    frustrum_right.normal = Turned({4016, 0, -799});
    frustrum_near.normal = {rsin(heading), 0, -rcos(heading)};
    frustrum_near.origin = {0, 0, 0};
    frustrum_far.normal = {rsin(heading), 0, -rcos(heading)};
    frustrum_far.origin = Turned({0, 0, 40});
    frustrum_left.origin = Turned({-20, 0, 0});
    frustrum_right.origin = Turned({20, 0, 0});
}

// A grid point inside the frustum, in both pictures.
static inline void PlotInside(int32_t x, int32_t z, int32_t s, int32_t c) {
    const int32_t X = x + 80, Z = z + 50;
    if (!OnScreen(X, Z)) return;
    const uint8_t colour = frustrum_cols[X * 100 + Z];
    d_buffer[Z * 320 + X] = colour;
    const int32_t X2 = (x * c - z * s) / 4095 + 240;
    const int32_t Z2 = (x * s + z * c) / 4095 + 50;
    if (OnScreen(X2, Z2)) d_buffer[Z2 * 320 + X2] = colour;
}

// The near edge in the top view.
static void DrawNearEdge() {
    DrawLine(frustrum_left.origin.vx + 80, frustrum_left.origin.vz + 50, frustrum_right.origin.vx + 80,
             frustrum_right.origin.vz + 50, 240);
}

// Turning the grid back by the heading makes the frustum point up in the right picture.
static int16_t BackAngle() { return static_cast<int16_t>((-ang.vy) & 0xFFF); }

void SetupFrustrumPlain() {
    SetupPlanes();
    const int32_t s = rsin(BackAngle()), c = rcos(BackAngle());
    for (int32_t z = -50; z < 50; ++z) {
        for (int32_t x = -80; x < 80; ++x) {
            if (!(Side(frustrum_left, x, z) < 0)) continue;
            if (!(Side(frustrum_right, x, z) < 0)) continue;
            if (!(Side(frustrum_near, x, z) > 0)) continue;
            if (!(Side(frustrum_far, x, z) < 0)) continue;
            PlotInside(x, z, s, c);
        }
    }
    DrawNearEdge();
}

// a / b rounded toward minus infinity, b > 0.
static int32_t FloorDiv(int32_t a, int32_t b) { return a / b - (a % b < 0); }

// Narrows lo..hi to the columns x where a + n * x < 0 (all or none when n is 0).
static void KeepNegative(int32_t a, int32_t n, int32_t& lo, int32_t& hi) {
    if (n > 0) {
        hi = std::min(hi, FloorDiv(-a - 1, n));  // n x < -a, so x <= floor((-a - 1) / n)
    } else if (n < 0) {
        lo = std::max(lo, FloorDiv(a, -n) + 1);  // -n x > a, so x > a / -n
    } else if (a >= 0) {
        hi = lo - 1;
    }
}

// The same points in the same order as SetupFrustrumPlain: a plane's side value along a grid row
// is a + n * x, so each test keeps one run of the row's columns, and the four runs meet in one;
// only the points inside are visited.
void SetupFrustrum() {
    SetupPlanes();
    const int32_t s = rsin(BackAngle()), c = rcos(BackAngle());
    const PLANE& l = frustrum_left;
    const PLANE& r = frustrum_right;
    const PLANE& n = frustrum_near;
    const PLANE& f = frustrum_far;
    for (int32_t z = -50; z < 50; ++z) {
        // Side(p, x, z) = (z - p.origin.vz) * p.normal.vz - p.origin.vx * p.normal.vx + x * p.normal.vx.
        auto rest = [z](const PLANE& p) { return (z - p.origin.vz) * p.normal.vz - p.origin.vx * p.normal.vx; };
        int32_t lo = -80, hi = 79;
        KeepNegative(rest(l), l.normal.vx, lo, hi);
        KeepNegative(rest(r), r.normal.vx, lo, hi);
        KeepNegative(-rest(n), -n.normal.vx, lo, hi);  // near: side > 0
        KeepNegative(rest(f), f.normal.vx, lo, hi);
        for (int32_t x = lo; x <= hi; ++x) PlotInside(x, z, s, c);
    }
    DrawNearEdge();
}

void InitFrustrum() { SetupFrustrum(); }

void ControlFrustrum() {
    SetupFrustrumCols();
    while (!KMAP[KEY_ESC]) {
        vsync();
        dbuffer();
        clrbuffer();
        if (KMAP[KEY_LEFT]) ang.vy = (ang.vy - 8) & 0xFFF;
        if (KMAP[KEY_RIGHT]) ang.vy = (ang.vy + 8) & 0xFFF;
        SetupFrustrum();
    }
}
