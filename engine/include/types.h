// types.h — the engine's shared records and the conventions every module follows.
//
// CONVENTIONS (stated once; other files refer here)
//
//  Numbers
//   - Fixed point: 4096 = 1.0 (12 fraction bits). Sines and cosines lie in -4096..4096.
//   - Angles: 4096 units per turn (1024 = quarter turn), kept in 0..4095 by masking
//     with 4095 after every change.
//   - Two rescaling habits coexist:
//       fast routines (fastmath) shift products right by 12 (arithmetic shift,
//       rounding toward minus infinity);
//       reference routines, RotatePoint and the scenes divide by 4095, truncating
//       toward zero.
//   - Face normals are scaled to length 4095.
//   - Interpolated shades and texture coordinates are 8.8 values in 16 unsigned bits.
//   - All intermediate arithmetic is 32-bit and wraps (the build uses -fwrapv);
//     integer division truncates toward zero; >> on signed values is arithmetic.
//
//  Camera space and projection
//
//            z (away from the viewer)
//           /
//          +---- x (right)
//          |
//          y (down)
//
//   A point projects to column x*384/z + 160 and row y*384/z + 100
//   (the BSP scene uses centre row 20).
//
//  Frame buffer
//   d_buffer: 64000 bytes, 200 rows of 320, pixel (x, y) at y*320 + x, one palette
//   index per byte, row 0 at the top, aligned to 64 KB.
//   Palette: 768 bytes, 256 entries of red, green, blue, each 0..63.
//
//  The promise
//   No routine of the engine writes outside the frame buffer, the edge buffer or its
//   own tables, whatever its input: corners far off screen, behind the viewer,
//   or degenerate polygons included.
#pragma once

#include <cstdint>

struct VECTOR {
    int32_t vx, vy, vz;
};

struct SVECTOR {
    int16_t vx, vy, vz;
};

struct MATRIX {
    int32_t m[3][3];
};

// A mesh. The fields after poly_list have defaults, so a record written with the first five
// alone is a quad mesh whose vertices take their faces from the torus's four-entry table.
struct MODEL {
    int32_t num_points;
    int32_t num_polys;
    VECTOR* points;
    VECTOR* normals;
    int16_t* poly_list;
    int32_t poly_size = 4;         // indices per face: 4 (quads) or 3 (triangles)
    uint8_t* uv_list = nullptr;    // texture column and row of every face corner, face by face; or none
    int32_t* use_first = nullptr;  // faces of vertex v: use_faces[use_first[v]] .. [use_first[v + 1] - 1]
    int32_t* use_faces = nullptr;  //   (built by BuildUseTable); none: the four-entry use_table
};

struct FACE_INFO {
    int16_t light;
    int16_t z;
};

struct UVINFO {
    uint8_t u0, v0, u1, v1, u2, v2, u3, v3;
};

// One edge-buffer entry of the plain walk (engine/poly/walk.h).
struct GEDGE {
    int16_t x;     // column; negative = empty
    uint16_t col;  // shade 0..255
    int32_t u;
    int32_t v;
    int32_t z;
};

// The packed entry of the fast fills; empty when x == -1 exactly.
struct PACKED_GEDGE {
    int16_t x;
    uint16_t col;
    uint8_t u;
    uint8_t v;
};

// The edge buffer every polygon fill records its rows in (engine/poly/storage.cpp): 200 rows of
// a left and a right entry. The fast fills use the same storage as packed rows (Packed_edges).
union EDGE_STORAGE {
    GEDGE full[400];
    PACKED_GEDGE packed[400];
};
extern EDGE_STORAGE edge_storage;
inline GEDGE* const Gedge_buffer = edge_storage.full;
inline PACKED_GEDGE* const Packed_edges = edge_storage.packed;
