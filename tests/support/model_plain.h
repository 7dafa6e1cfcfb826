// model_plain.h — the model renderer written out plainly for the tests: every value formed
// from its definition (light, depth, a stable far-to-near order, vertex light and normals,
// texture coordinates, the screen test) and handed to the engine's fills.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/include/types.h"

struct PlainFace {
    int16_t light, z;
};

struct PlainResult {
    std::vector<PlainFace> faces;  // every face, by number
    std::vector<int32_t> order;    // visible faces, far to near
    std::vector<int32_t> drawn;    // the faces that passed the screen test, in drawing order
    UVINFO last_uv{};              // coordinates of the last visible face (corners 0..2 of a triangle)
    std::vector<VECTOR> normals;   // every vertex's mean normal, by number
};

// The faces round each vertex, vertex by vertex.
using VertexFaces = std::vector<std::vector<int32_t>>;
// The four entries per vertex of a use_table.
VertexFaces FacesFromUseTable(const int16_t* use, int32_t points);
// Found by looking through every face for every vertex: each face that names the vertex, once,
// in face order.
VertexFaces FacesByScan(const MODEL& model);

// Draws model (quads or triangles, model.poly_size) into d_buffer as the renderer defines it,
// with the vertex values averaged over faces_of.
PlainResult PlainDrawModel(const MODEL& model, const VECTOR& ang, const VECTOR& pos, int mode, const VECTOR& light,
                           const VertexFaces& faces_of);
// The same with use as the vertex-to-face table, four entries per vertex.
PlainResult PlainDrawModel(const MODEL& model, const VECTOR& ang, const VECTOR& pos, int mode, const VECTOR& light,
                           const int16_t* use);

// The cross that marks the light, drawn whole or not at all; returns whether it was drawn.
bool PlainLightCross(const VECTOR& light);

// Storage for the torus and the renderer's work blocks, as the scene's blocks hold them;
// generates the torus and its normals.
struct TorusScene {
    std::vector<VECTOR> points, normals, conv, conv_n, point_n;
    std::vector<int16_t> polys;
    TorusScene();
    ~TorusScene();
};
