// matrix.cpp — the reference (row-vector, divide-by-4095) matrix family and RotatePoint.
#include "engine/math/math.h"

void RotatePoint(const VECTOR* ipoint, VECTOR* opoint, const VECTOR* ang) {
    const int32_t x = ipoint->vx, y = ipoint->vy, z = ipoint->vz;
    const int16_t a = static_cast<int16_t>(ang->vx);
    const int16_t b = static_cast<int16_t>(ang->vy);
    const int16_t g = static_cast<int16_t>(ang->vz);

    const int32_t y1 = (rcos(a) * y - rsin(a) * z) / 4095;
    const int32_t z1 = (rsin(a) * y + rcos(a) * z) / 4095;
    // The turn about Y also flips the sign of z; the scenes are built on that.
    const int32_t x2 = (rcos(b) * x + rsin(b) * z1) / 4095;
    const int32_t z2 = (rsin(b) * x - rcos(b) * z1) / 4095;
    const int32_t x3 = (rcos(g) * x2 - rsin(g) * y1) / 4095;
    const int32_t y3 = (rsin(g) * x2 + rcos(g) * y1) / 4095;

    opoint->vx = x3;
    opoint->vy = y3;
    opoint->vz = z2;
}

void RotateMatrixPoint(const VECTOR* ipoint, VECTOR* opoint, const MATRIX* mat) {
    const int32_t p[3] = {ipoint->vx, ipoint->vy, ipoint->vz};
    int32_t r[3];
    for (int j = 0; j < 3; ++j) {
        // Each term is truncated on its own before the sum.
        r[j] = p[0] * mat->m[0][j] / 4095 + p[1] * mat->m[1][j] / 4095 + p[2] * mat->m[2][j] / 4095;
    }
    opoint->vx = r[0];
    opoint->vy = r[1];
    opoint->vz = r[2];
}

void MulMatrix(MATRIX* A, const MATRIX* B) {
    // Built from the old A in full before A is overwritten, so A and B may be one matrix.
    MATRIX r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = (B->m[i][0] * A->m[0][j] + B->m[i][1] * A->m[1][j] + B->m[i][2] * A->m[2][j]) / 4095;
        }
    }
    *A = r;
}

namespace {

// Rebuilds rows p and q from their old values: p' = (p*c + q*s)/4095, q' = (q*c - p*s)/4095.
void MixRows(MATRIX* matrix, int p, int q, int32_t c, int32_t s) {
    for (int j = 0; j < 3; ++j) {
        const int32_t rp = matrix->m[p][j], rq = matrix->m[q][j];
        matrix->m[p][j] = (rp * c + rq * s) / 4095;
        matrix->m[q][j] = (rq * c - rp * s) / 4095;
    }
}

}  // namespace

void RotMatrixX(MATRIX* matrix, int ang) {
    const int16_t a = static_cast<int16_t>(ang);
    MixRows(matrix, 1, 2, rcos(a), rsin(a));
}

void RotMatrixY(MATRIX* matrix, int ang) {
    const int16_t a = static_cast<int16_t>(ang);
    // Row 0 takes -s from row 2 and row 2 takes +s from row 0: the mix with the sine negated.
    MixRows(matrix, 0, 2, rcos(a), -rsin(a));
}

void RotMatrixZ(MATRIX* matrix, int ang) {
    const int16_t a = static_cast<int16_t>(ang);
    MixRows(matrix, 0, 1, rcos(a), rsin(a));
}
