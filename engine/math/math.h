// math.h — trigonometry, integer vectors, the reference matrix family and RotatePoint.
#pragma once

#include <cstdint>

#include "engine/include/sine.h"
#include "engine/include/types.h"

int16_t rsin(int16_t angle);
int16_t rcos(int16_t angle);

void CrossProduct(const VECTOR* v0, const VECTOR* v1, const VECTOR* v2, VECTOR* normal);
void RotatePoint(const VECTOR* ipoint, VECTOR* opoint, const VECTOR* ang);

// Library surface, part of the engine's interface that the demo does not call: vector lengths and dot
// products, the ray test and the reference matrix family (the demo uses the fast matrices).
int32_t VectorLength(const VECTOR* vec);
int32_t DotProduct(const VECTOR* v0, const VECTOR* v1);
int32_t DotProduct2d(const SVECTOR* v0, const SVECTOR* v1);
int CheckRayPolyIntersection(int num_verts, const VECTOR* verts, const VECTOR* rstart, const VECTOR* rend);
void RotateMatrixPoint(const VECTOR* ipoint, VECTOR* opoint, const MATRIX* mat);
void MulMatrix(MATRIX* A, const MATRIX* B);
void RotMatrixX(MATRIX* matrix, int ang);
void RotMatrixY(MATRIX* matrix, int ang);
void RotMatrixZ(MATRIX* matrix, int ang);
