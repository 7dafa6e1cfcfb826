// meshfit.h — meshes made ready for the screen: centred and scaled to a radius in whole
// coordinates, texture coordinates projected onto them, and models that own their arrays.
#pragma once

#include <cstdint>

#include "engine/include/types.h"

// Moves count points (x, y, z triples) so that the centre of their box is the origin and scales
// them so that the farthest lies radius from it, rounded to whole numbers, into out; fitted, when
// given, receives them before rounding (3 * count values). False, with out untouched, when the
// points have no extent or a coordinate is not a finite number.
bool FitPoints(const double* xyz, int32_t count, int32_t radius, VECTOR* out, double* fitted = nullptr);

// Face normals of length 4095 as Precalculate_normals forms them, but from the points before they
// were rounded (xyz, as FitPoints gives them): a small face of a big mesh keeps its direction
// where its whole corners would run together.
void PreciseNormals(MODEL* model, const double* xyz);

// Texture coordinates for a model without its own: each face takes the page laid over the
// model's box from the side its normal faces most (x, y or z), so a face has no seam. Needs the
// model's normals and a uv_list of room for every corner.
void ProjectTexture(MODEL* model);

// A copy of mesh that owns its arrays, fitted to radius as FitPoints
// fits, with its normals, projected texture coordinates and its table of faces round each
// vertex (PrepareModel).
void FitModel(MODEL* copy, const MODEL& mesh, int32_t radius);

// Gives the model arrays of its own for the given counts (points, one normal per face,
// poly_list of size indices per face, and uv_list when with_uv), zeroed. Ends the program with
// a message when there is no memory for them.
void AllocModel(MODEL* model, int32_t points, int32_t faces, int32_t size, bool with_uv);
// Frees what AllocModel and PrepareModel gave the model and empties the record.
void FreeModel(MODEL* model);
