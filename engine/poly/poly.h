// poly.h — the polygon fills and the line: flat, Gouraud, textured, Gouraud-textured and
// perspective-correct, each with its edge and span routines. The quads on the screen go through
// the fast outlines of engine/fastpoly/quadfill.h; the rest through the plain walk (walk.h).
#pragma once

#include <cstdint>

#include "engine/include/types.h"

// Texture source switch of PolyFT4 and the 256x256 highlight table it reads when set.
extern uint8_t phong_shade;
extern uint8_t BumpOverlay[65536];

void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t col);

// Library surface, part of the engine's interface that the demo does not call: the reference
// flat fill (the demo draws flat faces with AsmPolyF4), the Gouraud triangle PolyG3, and the
// perspective-correct fill at the end of this file.
void DrawEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void DrawFRun(int32_t y, int32_t x0, int32_t x1, uint8_t col);
void PolyF4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
            uint8_t col);

void DrawGEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t c0, uint8_t c1);
void DrawGFRun(int32_t y, int32_t x0, int32_t x1, uint8_t c0, uint8_t c1);
void PolyG3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t c0, uint8_t c1, uint8_t c2);
void PolyG4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint8_t c0,
            uint8_t c1, uint8_t c2, uint8_t c3);

void DrawTEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1);
void DrawTRun(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1);
void PolyFT4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
             const UVINFO* uvinfo);
// The triangle form: corners 0 to 2 of uvinfo.
void PolyFT3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const UVINFO* uvinfo);

void DrawGTEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                uint8_t c0, uint8_t c1);
void DrawGTRun(int32_t y, int32_t x0, int32_t x1, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1, uint8_t c0,
               uint8_t c1);
void PolyGT4(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint8_t c0,
             uint8_t c1, uint8_t c2, uint8_t c3, const UVINFO* uvinfo);
void PolyGT3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t c0, uint8_t c1, uint8_t c2,
             const UVINFO* uvinfo);
// Between PrepareSlopes and ReleaseSlopes DrawGTRun reads each texel's slope from a table built
// from t_page; t_page must not change in between. PrepareSlopes builds the table again only when
// t_page points elsewhere or t_page_version has moved, which every writer of the page does.
void PrepareSlopes();
void ReleaseSlopes();

// Library surface (see above): the perspective-correct fill.
void DrawTEdgepc(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1, int32_t u0, int32_t v0,
                 int32_t u1, int32_t v1);
void DrawTRunpc(int32_t y, int32_t x0, int32_t x1, int32_t u0, int32_t v0, int32_t z0, int32_t u1, int32_t v1,
                int32_t z1);
void PolyFT4pc(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2,
               int32_t z2, int32_t x3, int32_t y3, int32_t z3, const UVINFO* uvinfo);
