// frustrum.cpp — the frustum scene: a two-dimensional view frustum from a heading, its
// inside plotted in a fixed top view and in a view-relative picture.
#include "demo/frustrum.h"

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

void SetupFrustrum() {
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

    // Turning the grid back by the heading makes the frustum point up in the right picture.
    const int16_t back = static_cast<int16_t>((-a) & 0xFFF);
    const int32_t s = rsin(back), c = rcos(back);
    for (int32_t z = -50; z < 50; ++z) {
        for (int32_t x = -80; x < 80; ++x) {
            if (!(Side(frustrum_left, x, z) < 0)) continue;
            if (!(Side(frustrum_right, x, z) < 0)) continue;
            if (!(Side(frustrum_near, x, z) > 0)) continue;
            if (!(Side(frustrum_far, x, z) < 0)) continue;
            const int32_t X = x + 80, Z = z + 50;
            if (!OnScreen(X, Z)) continue;
            const uint8_t colour = frustrum_cols[X * 100 + Z];
            d_buffer[Z * 320 + X] = colour;
            const int32_t X2 = (x * c - z * s) / 4095 + 240;
            const int32_t Z2 = (x * s + z * c) / 4095 + 50;
            if (OnScreen(X2, Z2)) d_buffer[Z2 * 320 + X2] = colour;
        }
    }
    // The near edge in the top view.
    DrawLine(frustrum_left.origin.vx + 80, frustrum_left.origin.vz + 50, frustrum_right.origin.vx + 80,
             frustrum_right.origin.vz + 50, 240);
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
