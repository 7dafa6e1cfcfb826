// poly_check.h — runs an engine fill on model corners and compares it with the plain model.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/poly_model.h"

// Calls the engine's fill of the kind: PolyF4, PolyG3/PolyG4, PolyFT3/PolyFT4, PolyGT3/PolyGT4 or
// PolyFT4pc.
void EngineFill(FillKind kind, const ModelCorner* corner, int32_t corners, uint8_t col);

// A corner whose coordinates lie within +-range of the screen centre's neighbourhood.
ModelCorner RandomCorner(std::mt19937& rng, int32_t range, int32_t zmax = 1500);

// Walks random edges with the engine's edge routine of the kind (DrawEdge, DrawGEdge,
// DrawTEdge, DrawGTEdge, DrawTEdgepc), four to a trial, rows partly outside the edge buffer
// and columns far to either side, and compares every entry of the 200 rows with the plain
// walk into an unbounded buffer. Returns an empty string when all agree.
std::string EdgesAgreeWithModel(FillKind kind, uint32_t seed, int32_t trials);

// Draws the polygon with the engine into the current d_buffer (cleared to 0 first) and with
// the model; returns an empty string when every pixel agrees, else a description.
std::string FillAgreesWithModel(FillKind kind, const ModelCorner* corner, int32_t corners, const uint8_t* page);

// Random polygons of the kind (3 or 4 corners) into a guarded frame, mostly near the screen
// and every tenth far off it, each compared with the model; then the guard bytes.
std::string RandomFillsAgree(FillKind kind, int32_t corners, uint32_t seed, int32_t trials, int32_t zmax = 1500);

// Random polygons of the kind (3 or 4 corners) wholly on the screen, columns 0..319 and rows
// 0..200, from a few pixels to the whole screen across, with repeated corners, level edges and
// corners on the borders; each compared with the model, then the guard bytes.
std::string ScreenFillsAgree(FillKind kind, int32_t corners, uint32_t seed, int32_t trials);

// Random triangles drawn by the kind's triangle fill and as quads whose fourth corner repeats the
// third (an edge of no length, which records nothing): the frames must be the same. Returns an
// empty string when every trial agrees and the guard bytes are intact.
std::string TrianglesFillAsQuads(FillKind kind, uint32_t seed, int32_t trials);
