// model.h — the mesh records, the torus generator and the model renderer with its seven fill modes.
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
void Precalculate_normals(MODEL* model);

// Renderer state.
extern uint8_t fillmode;
extern VECTOR light_source;
extern VECTOR* conv_points;
extern VECTOR* conv_normals;
extern VECTOR* point_normals;
extern FACE_INFO finfo[512];
extern int32_t vis_poly_list[512];
extern int32_t num_vis_polys;
extern UVINFO uvinfo;

void DrawModel(MODEL* model, const VECTOR* ang, const VECTOR* pos);
void DrawTorus(const VECTOR* ang);
void DrawShadow(int16_t* poly_list, VECTOR* verts, int num_polys);
