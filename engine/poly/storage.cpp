// storage.cpp — the edge buffer shared by every polygon fill, the row window of the plain fills
// (which rows a polygon records and draws), and the textured fill's source switch.
#include "engine/poly/poly.h"
#include "engine/poly/walk.h"

alignas(64) EDGE_STORAGE edge_storage;
uint8_t phong_shade = 0;
alignas(64) uint8_t BumpOverlay[65536];

EDGE_WINDOW edge_window = {0, 199};

int32_t OpenPolygonRows(const int32_t* y, int32_t corners) {
    // top and bot are 16-bit: a corner row beyond that range is narrowed when it is stored,
    // and later corners compare against the narrowed value.
    int16_t top = 4096, bot = -4096;
    for (int32_t i = 0; i < corners; i++) {
        if (y[i] < top) top = int16_t(y[i]);
        if (y[i] > bot) bot = int16_t(y[i]);
    }
    int32_t height = bot - top;
    if (height <= 0) return 0;
    // Edges are walked in screen rows; screen row top + r is the polygon's relative row r.
    int32_t first = std::max<int32_t>(top, 0);
    int32_t last = std::min<int32_t>(bot - 1, 199);
    if (first > last) return 0;
    edge_window = {first, last};
    int32_t rows = last - first + 1;
    for (int32_t r = 0; r < rows; r++) {
        Gedge_buffer[2 * r].x = -1;
        Gedge_buffer[2 * r + 1].x = -1;
    }
    return rows;
}

void ClosePolygonRows() { edge_window = {0, 199}; }
