// bsp.h — the wall map, its BSP tree builder and the first-person BSP scene.
#pragma once

#include <cstdint>

#include "engine/include/types.h"

struct WVECTOR {
    VECTOR w0;
    VECTOR w1;
    VECTOR normal;
};

struct BSP_ENTRY {
    int32_t id;
    int32_t angle;
    VECTOR normal;
    uint8_t cpp[8];
    uint8_t f;
    uint8_t b;
    BSP_ENTRY* front;
    BSP_ENTRY* back;
};

extern WVECTOR walls[64];
extern uint8_t tail;
extern uint8_t num_splits;
extern int32_t num_polys;
extern uint8_t initial_list[256];
extern BSP_ENTRY BspTree[256];
extern int32_t head_node;
extern VECTOR plane_normal, plane_origin;

int32_t GetSideOfPlane(const VECTOR* normal, const VECTOR* normorg, const VECTOR* point);
int32_t GetBestSplitter(const uint8_t* list);
void BuildBspTree(uint8_t current_node, const uint8_t* list);
void InfoPrint(BSP_ENTRY* bsp_tree, uint8_t size1, uint8_t size2, uint8_t head1, uint8_t head2, uint8_t num_spans,
               uint8_t ncp);
void MovePolysToLeaves(int32_t num_polys);

extern VECTOR worldposition, worldangle;

void InitBsp();
void ControlBsp();
void WalkBspTree(BSP_ENTRY* node);
int32_t NormalFacingViewer2(int32_t num);
void DrawFace(uint8_t num);
void BuildBspPal();
// Library surface: part of the scene's interface that its frame loop does not call.
void DrawWalls();
int32_t NormalFacingViewer(const VECTOR* normal);
void DrawLeaf(int32_t num);
