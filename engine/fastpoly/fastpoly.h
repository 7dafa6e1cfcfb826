// fastpoly.h — the fast rasterisers: clipped flat fills with word-wide spans, the
// texel-plus-shade edge and span, and the page copy of the bump-map scene. Beside them in this
// folder, the SIMD machinery the fills of engine/poly share: the quad outlines (quadfill.h) and
// the bump-lit span's slope kernels (slopes.h). Nothing here includes engine/poly.
#pragma once

#include <cstdint>

#include "engine/include/types.h"

extern const uint32_t HEAD_MASK[4];
extern const uint32_t TAIL_MASK[4];

void AsmPolyF4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
               int32_t colour);
// Library surface: the demo calls AsmPolyF4 only; the triangle, the edge and the span on
// their own are part of the engine's interface.
void ASMPOLYF3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour);
void ASMDRAWEDGE(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void ASMDRAWFRUN(int32_t y, int32_t x0, int32_t x1, uint8_t colour);
void ASMCLEAREDGEBUFF(int32_t rows);

void ASMDRAWGTEDGE(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                   uint8_t c0, uint8_t c1);
void ASMDRAWGTRUN(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1, uint8_t c0,
                  uint8_t c1);

void ASMDRAWBUMPMAP();
