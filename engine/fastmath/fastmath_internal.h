// fastmath_internal.h — the plain forms engine/fastmath keeps beside its fast routines, for the
// tests and benchmarks that hold the two together.
#pragma once

#include <cstdint>

#include "engine/include/types.h"

// AsmSortFaces' order by bubble passes, as the plain form of the sort.
void AsmSortFacesPlain(int32_t* list, const FACE_INFO* info, int count);

// The stable sort by tagged 64-bit words (key above position) that AsmSortFaces falls back on
// for wide spans of keys and long lists.
void AsmSortFacesWords(int32_t* list, const FACE_INFO* info, int count);

// The transforms one point at a time, as the plain forms of AsmRotPers and AsmRot.
void AsmRotPersPlain(const MATRIX* matrix, const VECTOR* t, const VECTOR* in, VECTOR* out, int count);
void AsmRotPlain(const MATRIX* matrix, const VECTOR* in, VECTOR* out, int count);
