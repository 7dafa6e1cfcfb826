// model.h — the mesh records, the torus generator, the faces round each vertex of any mesh, and
// the model renderer with its seven fill modes.
#pragma once

#include <cstdint>

#include "engine/include/types.h"

extern MODEL Torus, face, qorm, duck, cube;

extern VECTOR* TorusPoints;
extern int16_t* TorusPolyList;
extern int16_t use_table[1024];

extern const VECTOR facevert[410];
extern const int16_t facefaces[2154];
extern const VECTOR qormvert[674];
extern const int16_t qormfaces[4020];
extern const VECTOR duckvert[270];
extern const int16_t duckfaces[1548];
extern VECTOR cube_points[8];
extern int16_t cube_point_list[24];
extern VECTOR cube_normals[8];

void CreateTorus();
// Face normals of a quad mesh (from corners 1, 2 and 3) or a triangle mesh (corners 0, 1, 2).
void Precalculate_normals(MODEL* model);

// Readies a mesh of any size for DrawModel: checks its face list, builds its table of the faces
// round every vertex (use_first, use_faces) and makes the renderer's working storage big enough
// for it. Returns false, building nothing, for a face size other than 3 or 4, negative counts or
// a corner index outside the vertices, or a face list, vertices or normals missing.
bool PrepareModel(MODEL* model);
// Frees what PrepareModel built; the model goes back to the four-entry use_table.
void ReleaseModel(MODEL* model);

// The fill modes: the values of fillmode, by the names the scene shows them with.
enum FillMode : uint8_t {
    kFlat,             // 0: one light level per face (AsmPolyF4)
    kGouraud,          // 1: vertex light levels blended across each face (PolyG4)
    kHighlight,        // 2: the highlight table looked up by the vertex normals (PolyFT4, phong_shade)
    kTexture,          // 3: the texture page tiled over the faces (PolyFT4, or PolyFT4pc)
    kEnvironment,      // 4: the texture page looked up by the vertex normals (PolyFT4)
    kBump,             // 5: the vertex levels lit by the height page's slopes (PolyGT4)
    kBumpEnvironment,  // 6: as kBump, the page looked up by the vertex normals
    kFillModes         // how many there are
};

// Renderer state.
extern uint8_t fillmode;  // a FillMode
extern VECTOR light_source;
extern VECTOR* conv_points;
extern VECTOR* conv_normals;
extern VECTOR* point_normals;
// Indexed by face number; 512 entries, or as many as the biggest prepared model needs.
extern FACE_INFO* finfo;
extern int32_t* vis_poly_list;
extern int32_t num_vis_polys;
extern UVINFO uvinfo;
// Beyond the original renderer, both off unless asked for: perspective_fill draws the texture
// mode's (3) faces with the perspective-correct fill PolyFT4pc, each corner weighted by the
// inverse of its depth (affine, as always, for a face with a corner at or behind the viewer);
// depth_test keeps at every pixel the nearest of the faces a DrawModel draws there (a depth
// buffer of the inverse depths of the faces' planes), for meshes the depth sort draws in the
// wrong order. Under the depth test a face reaching to or behind the viewer is not drawn.
extern bool perspective_fill;
extern bool depth_test;

// Draws a prepared mesh of triangles or quads, or an unprepared quad mesh of at most 512 faces
// and 256 vertices whose faces round each vertex are in use_table. conv_points, conv_normals
// and point_normals must hold the model's vertices, faces and vertices.
void DrawModel(MODEL* model, const VECTOR* ang, const VECTOR* pos);
// How many times over the faces the last DrawModel of model drew cover the screen: the areas
// of the faces it filled (those turned to the viewer with a corner on the screen), each at
// most the screen's, summed in screens. Read from the pass's own results; draws nothing.
double DrawnCover(const MODEL* model);
// Library surface: part of the renderer's interface that no scene calls.
void DrawTorus(const VECTOR* ang);
void DrawShadow(int16_t* poly_list, VECTOR* verts, int num_polys);
