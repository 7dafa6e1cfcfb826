// fastmath.h — fast matrix rotations, batch transform with projection, face sort.
#pragma once

#include <cstdint>

#include "engine/include/types.h"

void AsmInitMatrix(MATRIX* matrix);
void AsmRotMatrixX(MATRIX* matrix, int32_t angle);
void AsmRotMatrixY(MATRIX* matrix, int32_t angle);
void AsmRotMatrixZ(MATRIX* matrix, int32_t angle);
void RotMatrix(MATRIX* matrix, const VECTOR* ang);

void AsmRotPers(const MATRIX* matrix, const VECTOR* t, const VECTOR* in, VECTOR* out, int count);
void AsmRot(const MATRIX* matrix, const VECTOR* in, VECTOR* out, int count);
void AsmSortFaces(int32_t* list, const FACE_INFO* info, int count);
// Makes room in AsmSortFaces' work storage for lists of up to entries faces (it starts with
// 512), so that its counting pass orders them too; for the renderer to call where its own face
// tables grow, never while drawing. Longer lists are still sorted, by a slower way.
void ReserveSortFaces(int32_t entries);
