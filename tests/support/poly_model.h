// poly_model.h — plain, unclipped models of the line walk, the edge walk and the polygon fills:
// every step taken one by one, rows kept in an edge buffer as tall as the polygon, spans
// walked over all their columns; only the pixels that land on the screen are kept.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/include/types.h"

enum class FillKind { Flat, Gouraud, Texture, GouraudTexture, Perspective };

// The edge buffer of the model, indexed by absolute row (two entries per row).
struct ModelEdges {
    int64_t first = 0;
    std::vector<GEDGE> entries;
    ModelEdges(int64_t first_row, int64_t last_row);
    GEDGE* row(int64_t y) { return entries.data() + 2 * (y - first); }
};

// The edge walk step by step. s and e hold the start and end attributes of the kind:
// Gouraud {c}, Texture {u, v}, GouraudTexture {u, v, c}, Perspective {weighted u, weighted v, z}.
void ModelEdge(ModelEdges& buf, FillKind kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const int32_t* s,
               const int32_t* e);

void ModelLine(std::vector<uint8_t>& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t col);

struct ModelCorner {
    int32_t x, y, z;
    uint8_t c, u, v;
};

// Fills the polygon (3 or 4 corners) as the fill of the kind defines it; texels come from page.
void ModelPolygon(std::vector<uint8_t>& frame, FillKind kind, const ModelCorner* corner, int32_t corners, uint8_t col,
                  const uint8_t* page);
