// poly_internal.h — what engine/poly keeps for its tests and benchmarks: the plain forms of the
// edges and spans whose fast forms take shortcuts, and the pixel loops inside the spans, so
// that the two forms can be compared over random inputs.
#pragma once

#include <cstdint>

#include "engine/include/types.h"

// Affine textured: the edge with its steps divided in 64 bits, the span stepping every pixel,
// and the span's pixel loops from accumulators at its first visible column (count pixels).
void DrawTEdgePlain(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1);
void DrawTRunPlain(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1);
void TPixels(uint8_t* p, int32_t count, const uint8_t* src, uint16_t ua, uint16_t va, int32_t us, int32_t vs);
void TPixelsPlain(uint8_t* p, int32_t count, const uint8_t* src, uint16_t ua, uint16_t va, int32_t us, int32_t vs);
// The same in blocks that write whole: the 8 bytes after the span must be writable.
void TPixelsMasked(uint8_t* p, int32_t count, const uint8_t* src, uint16_t ua, uint16_t va, int32_t us, int32_t vs);

// Sixteen set bytes, then sixteen clear: the 16 bytes from kLeadMask + 16 - n have the first n set,
// the mask of a span's last block.
alignas(16) inline constexpr uint8_t kLeadMask[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Gouraud: the span's pixels from its accumulator at the first visible column.
void GFPixels(uint8_t* p, int32_t count, uint16_t acc, int32_t step);
void GFPixelsPlain(uint8_t* p, int32_t count, uint16_t acc, int32_t step);
// The same in blocks that write whole: the 15 bytes after the span must be writable.
void GFPixelsMasked(uint8_t* p, int32_t count, uint16_t acc, int32_t step);

// Bump-lit: the span reading the page's neighbours for every pixel.
void DrawGTRunPlain(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1, uint8_t c0,
                    uint8_t c1);

// Perspective-correct: the span dividing every pixel in full, and the divide of one
// accumulator by a weight, plain and by reciprocal.
void DrawTRunpcPlain(int32_t y, int32_t x0, int32_t x1, int32_t u0, int32_t v0, int32_t z0, int32_t u1, int32_t v1,
                     int32_t z1);
int32_t PerspectiveCoordinatePlain(uint32_t acc, int32_t w);
// The perspective quad by the plain edge walk (corners x, y, z, coordinates t).
void PolyFT4pcPlain(const int32_t* x, const int32_t* y, const int32_t* z, const UVINFO& t);
int32_t PerspectiveCoordinate(uint32_t acc, int32_t w);
