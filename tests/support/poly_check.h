// poly_check.h — runs an engine fill on model corners and compares it with the plain model.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/poly_model.h"

// Calls the engine's fill of the kind: PolyF4, PolyG3/PolyG4, PolyFT4, PolyGT4 or PolyFT4pc.
void EngineFill(FillKind kind, const ModelCorner* corner, int32_t corners, uint8_t col);

// A corner whose coordinates lie within +-range of the screen centre's neighbourhood.
ModelCorner RandomCorner(std::mt19937& rng, int32_t range);

// Draws the polygon with the engine into the current d_buffer (cleared to 0 first) and with
// the model; returns an empty string when every pixel agrees, else a description.
std::string FillAgreesWithModel(FillKind kind, const ModelCorner* corner, int32_t corners, const uint8_t* page);
