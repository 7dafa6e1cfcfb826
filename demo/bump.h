// bump.h — the full-screen 2D bump-map scene with its movable light spot.
#pragma once

#include <cstdint>

extern int32_t ypremultable[256];
extern int32_t bx, by;

void BuildBumpOverlay();
void BuildBumpPal();
void Init2dBumpMap();
void Control2dBumpMap();
void DrawBumpMap();
// Library surface: part of the scene's interface that its frame loop does not call.
void DrawBumpHighlight();
