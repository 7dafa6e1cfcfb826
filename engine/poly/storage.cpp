// storage.cpp — the edge buffer shared by every polygon fill, and the textured fill's source switch.
#include "engine/poly/poly.h"

alignas(64) EDGE_STORAGE edge_storage;
uint8_t phong_shade = 0;
alignas(64) uint8_t BumpOverlay[65536];
