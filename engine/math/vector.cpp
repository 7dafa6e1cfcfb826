// vector.cpp — sine and cosine lookups and the integer vector operations.
#include "engine/math/math.h"

int16_t rsin(int16_t angle) {
    // Angles that have run more than a quarter turn out of 0..4095 (or below 0) are
    // reduced to one turn rather than read past the table.
    if (angle < 0 || angle > 5119) return static_cast<int16_t>(sintab[angle & 4095]);
    return static_cast<int16_t>(sintab[angle]);
}

int16_t rcos(int16_t angle) {
    const int16_t shifted = static_cast<int16_t>(angle + 1024);
    return static_cast<int16_t>(sintab[shifted & 4095]);
}

int32_t VectorLength(const VECTOR* vec) {
    const int32_t s = vec->vx * vec->vx + vec->vy * vec->vy + vec->vz * vec->vz;
    // Bit-by-bit integer root: exactly floor(sqrt(s)). A sum that has wrapped negative is
    // taken as its unsigned bit pattern, so every input gives a defined result.
    uint32_t rem = static_cast<uint32_t>(s);
    uint32_t root = 0;
    uint32_t bit = 1u << 30;
    while (bit > rem) bit >>= 2;
    while (bit != 0) {
        if (rem >= root + bit) {
            rem -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<int32_t>(root);
}

void CrossProduct(const VECTOR* v0, const VECTOR* v1, const VECTOR* v2, VECTOR* normal) {
    // All inputs are read before normal is written: normal may alias any of them.
    const int32_t ax = v0->vx - v1->vx, ay = v0->vy - v1->vy, az = v0->vz - v1->vz;
    const int32_t bx = v0->vx - v2->vx, by = v0->vy - v2->vy, bz = v0->vz - v2->vz;
    normal->vx = ay * bz - az * by;
    normal->vy = az * bx - ax * bz;
    normal->vz = ax * by - ay * bx;
}

int32_t DotProduct(const VECTOR* v0, const VECTOR* v1) { return v0->vx * v1->vx + v0->vy * v1->vy + v0->vz * v1->vz; }

int32_t DotProduct2d(const SVECTOR* v0, const SVECTOR* v1) {
    return int32_t{v0->vx} * v1->vx + int32_t{v0->vy} * v1->vy;
}

int CheckRayPolyIntersection(int num_verts, const VECTOR* verts, const VECTOR* rstart, const VECTOR* rend) {
    // The winding of the first three corners in x-y picks which side of each edge plane is inside.
    const int32_t orientation = (verts[0].vx - verts[1].vx) * (verts[0].vy - verts[2].vy) -
                                (verts[0].vx - verts[2].vx) * (verts[0].vy - verts[1].vy);
    const VECTOR relend = {rend->vx - rstart->vx, rend->vy - rstart->vy, rend->vz - rstart->vz};
    for (int loop = 0; loop < num_verts; ++loop) {
        const int next = (loop + 1) % num_verts;
        VECTOR hemisphere;
        CrossProduct(rstart, &verts[loop], &verts[next], &hemisphere);
        const int32_t d = DotProduct(&relend, &hemisphere);
        if (orientation > 0 ? d < 0 : d > 0) return 0;
    }
    return 1;
}
