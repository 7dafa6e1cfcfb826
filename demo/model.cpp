// model.cpp — the five mesh records, the torus generator and its vertex-to-face table, face
// normals, and the model renderer with its seven fill modes.
#include "demo/model.h"

#include <cmath>

#include "engine/fastmath/fastmath.h"
#include "engine/fastpoly/fastpoly.h"
#include "engine/math/math.h"
#include "engine/poly/poly.h"
#include "engine/system/system.h"

// ---- Mesh records -------------------------------------------------------------------------

VECTOR cube_points[8] = {
    {-40, -20, 70}, {40, -20, 70}, {40, 20, 70}, {-40, 20, 70},
    {-40, -20, -70}, {40, -20, -70}, {40, 20, -70}, {-40, 20, -70},
};
int16_t cube_point_list[24] = {
    0, 1, 2, 3, 7, 6, 5, 4, 3, 7, 4, 0, 1, 5, 6, 2, 4, 5, 1, 0, 6, 7, 3, 2,
};
VECTOR cube_normals[8] = {};

// The triangle meshes are constant tables; the records only ever read them.
MODEL Torus = {256, 256, nullptr, nullptr, nullptr};
MODEL face = {410, 718, const_cast<VECTOR*>(facevert), nullptr, const_cast<int16_t*>(facefaces)};
MODEL qorm = {674, 1340, const_cast<VECTOR*>(qormvert), nullptr, const_cast<int16_t*>(qormfaces)};
MODEL duck = {270, 516, const_cast<VECTOR*>(duckvert), nullptr, const_cast<int16_t*>(duckfaces)};
MODEL cube = {8, 6, cube_points, cube_normals, cube_point_list};

VECTOR* TorusPoints = nullptr;
int16_t* TorusPolyList = nullptr;
int16_t use_table[1024];

// ---- Torus --------------------------------------------------------------------------------

static VECTOR master_points[16];

void CreateTorus() {
    // Tube profile: a circle of radius 60 in the y-z plane.
    for (int32_t i = 0; i < 16; ++i) {
        const int16_t a = int16_t(256 * i);
        master_points[i] = {0, rcos(a) * 60 / 4095, rsin(a) * 60 / 4095};
    }

    // The profile turned about the y axis at ring radius 90, with the quads between rings.
    int32_t point = 0, index = 0;
    for (int32_t loop = 0; loop < 16; ++loop) {
        const int16_t a = int16_t(256 * loop);
        const int32_t c = rcos(a), s = rsin(a);
        const int32_t n = (loop + 1) % 16;
        for (int32_t loop1 = 0; loop1 < 16; ++loop1) {
            const int32_t m = (loop1 + 1) % 16;
            TorusPolyList[index++] = int16_t(loop * 16 + loop1);
            TorusPolyList[index++] = int16_t(n * 16 + loop1);
            TorusPolyList[index++] = int16_t(n * 16 + m);
            TorusPolyList[index++] = int16_t(loop * 16 + m);

            const int32_t x = master_points[loop1].vx;
            const int32_t y = master_points[loop1].vy;
            const int32_t z = master_points[loop1].vz + 90;
            TorusPoints[point++] = {(x * c + z * s) / 4095, y, (x * s - z * c) / 4095};
        }
    }

    // Faces around each vertex; a fifth face would overwrite the fourth entry.
    for (int16_t& entry : use_table) entry = -1;
    for (int32_t p = 0; p < 256; ++p) {
        int16_t* slot = use_table + p * 4;
        for (int32_t f = 0; f < 256; ++f) {
            const int16_t* q = TorusPolyList + f * 4;
            if (q[0] != p && q[1] != p && q[2] != p && q[3] != p) continue;
            int32_t k = 0;
            while (k < 3 && slot[k] != -1) ++k;
            slot[k] = int16_t(f);
        }
    }
}

void Precalculate_normals(MODEL* model) {
    for (int32_t f = 0; f < model->num_polys; ++f) {
        const int16_t* q = model->poly_list + f * 4;
        const VECTOR& p1 = model->points[q[1]];
        const VECTOR& p2 = model->points[q[2]];
        const VECTOR& p3 = model->points[q[3]];
        const int32_t ax = p1.vx - p2.vx, ay = p1.vy - p2.vy, az = p1.vz - p2.vz;
        const int32_t bx = p1.vx - p3.vx, by = p1.vy - p3.vy, bz = p1.vz - p3.vz;
        const int32_t nx = ay * bz - az * by;
        const int32_t ny = az * bx - ax * bz;
        const int32_t nz = ax * by - ay * bx;
        const int32_t sum = nx * nx + ny * ny + nz * nz;
        // Collinear corners (and sums that wrapped past 2^31) have no direction: a zero normal,
        // which the renderer treats as a face seen edge-on.
        const int32_t l = sum > 0 ? int32_t(std::sqrt(double(sum))) : 0;
        if (l == 0) {
            model->normals[f] = {0, 0, 0};
            continue;
        }
        model->normals[f] = {nx * 4095 / l, ny * 4095 / l, nz * 4095 / l};
    }
}

// ---- Renderer -----------------------------------------------------------------------------

uint8_t fillmode = 0;
VECTOR light_source = {0, 0, 0};
VECTOR* conv_points = nullptr;
VECTOR* conv_normals = nullptr;
VECTOR* point_normals = nullptr;

FACE_INFO finfo[512];
int32_t vis_poly_list[512];
int32_t num_vis_polys = 0;
UVINFO uvinfo;

static MATRIX objmat;

// Mean of the four face values around vertex p, through use_table.
static int32_t VertexLight(int32_t p) {
    const int16_t* slot = use_table + p * 4;
    const int32_t c = (finfo[slot[0]].light + finfo[slot[1]].light + finfo[slot[2]].light + finfo[slot[3]].light) / 4;
    return c > 240 ? 240 : c;
}

static bool CornerOnScreen(int32_t x, int32_t y) { return x > 0 && x < 320 && y > 0 && y < 200; }

static void NormalCoords(uint8_t& u, uint8_t& v, int32_t p) {
    u = uint8_t(point_normals[p].vx / 32 + 128);
    v = uint8_t(point_normals[p].vy / 32 + 128);
}

void DrawModel(MODEL* model, const VECTOR* ang, const VECTOR* pos) {
    // finfo, vis_poly_list and use_table bound the meshes this renderer can take.
    if (model->num_polys < 0 || model->num_polys > 512 || model->num_points < 0 || model->num_points > 256) return;

    RotMatrix(&objmat, ang);
    if (model->num_points > 0) AsmRotPers(&objmat, pos, model->points, conv_points, model->num_points);
    if (model->num_polys > 0) AsmRot(&objmat, model->normals, conv_normals, model->num_polys);

    // Face pass: visibility, light and depth of every face.
    const int16_t* list = model->poly_list;
    const VECTOR l = light_source;
    num_vis_polys = 0;
    for (int32_t f = 0; f < model->num_polys; ++f) {
        const VECTOR& n = conv_normals[f];
        if (n.vz < 0) vis_poly_list[num_vis_polys++] = f;
        const int32_t d = (n.vx * l.vx + n.vy * l.vy + n.vz * l.vz) / 61425;
        finfo[f].light = int16_t(d > 0 ? d : 0);
        const int16_t* q = list + f * 4;
        finfo[f].z = int16_t((conv_points[q[0]].vz + conv_points[q[1]].vz + conv_points[q[2]].vz + conv_points[q[3]].vz) / 4);
    }

    // A single face (or none) is already in order.
    if (num_vis_polys >= 2) AsmSortFaces(vis_poly_list, finfo, num_vis_polys - 1);

    // Vertex pass: mean rotated normal of the faces around each vertex.
    for (int32_t v = 0; v < model->num_points; ++v) {
        const int16_t* slot = use_table + v * 4;
        const VECTOR& a = conv_normals[slot[0]];
        const VECTOR& b = conv_normals[slot[1]];
        const VECTOR& c = conv_normals[slot[2]];
        const VECTOR& d = conv_normals[slot[3]];
        point_normals[v] = {(a.vx + b.vx + c.vx + d.vx) / 4, (a.vy + b.vy + c.vy + d.vy) / 4,
                            (a.vz + b.vz + c.vz + d.vz) / 4};
    }

    // Draw pass, far to near. The per-face values live in static storage like the rest.
    static int32_t p0, p1, p2, p3;
    static int32_t x0, y0, x1, y1, x2, y2, x3, y3;
    static int32_t c0, c1, c2, c3;
    const bool sloped = fillmode == 5 || fillmode == 6;
    if (sloped) PrepareSlopes();
    for (int32_t i = 0; i < num_vis_polys; ++i) {
        const int32_t f = vis_poly_list[i];
        const int16_t* q = list + f * 4;
        p0 = q[0], p1 = q[1], p2 = q[2], p3 = q[3];
        x0 = conv_points[p0].vx, y0 = conv_points[p0].vy;
        x1 = conv_points[p1].vx, y1 = conv_points[p1].vy;
        x2 = conv_points[p2].vx, y2 = conv_points[p2].vy;
        x3 = conv_points[p3].vx, y3 = conv_points[p3].vy;
        c0 = VertexLight(p0), c1 = VertexLight(p1), c2 = VertexLight(p2), c3 = VertexLight(p3);

        if (fillmode == 2 || fillmode == 4 || fillmode == 6) {
            NormalCoords(uvinfo.u0, uvinfo.v0, p0);
            NormalCoords(uvinfo.u1, uvinfo.v1, p1);
            NormalCoords(uvinfo.u2, uvinfo.v2, p2);
            NormalCoords(uvinfo.u3, uvinfo.v3, p3);
        } else {
            // Each face takes a 32x16 tile; the bytes wrap at the page's edge.
            const int32_t u = ((f / 16) % 4) * 32, v = (f % 16) * 16;
            uvinfo = {uint8_t(u), uint8_t(v), uint8_t(u + 32), uint8_t(v), uint8_t(u + 32), uint8_t(v + 16),
                      uint8_t(u), uint8_t(v + 16)};
        }

        if (!CornerOnScreen(x0, y0) && !CornerOnScreen(x1, y1) && !CornerOnScreen(x2, y2) && !CornerOnScreen(x3, y3))
            continue;

        switch (fillmode) {
        case 0: {
            int32_t colour = finfo[f].light;
            if (colour < 1) colour = 1;
            if (colour > 250) colour = 250;
            AsmPolyF4(x0, y0, x1, y1, x2, y2, x3, y3, colour);
            break;
        }
        case 1:
            PolyG4(x0, y0, x1, y1, x2, y2, x3, y3, uint8_t(c0), uint8_t(c1), uint8_t(c2), uint8_t(c3));
            break;
        case 2:
            phong_shade = 1;
            PolyFT4(x0, y0, x1, y1, x2, y2, x3, y3, &uvinfo);
            break;
        case 3:
        case 4:
            phong_shade = 0;
            PolyFT4(x0, y0, x1, y1, x2, y2, x3, y3, &uvinfo);
            break;
        case 5:
        case 6:
            PolyGT4(x0, y0, x1, y1, x2, y2, x3, y3, uint8_t(c0), uint8_t(c1), uint8_t(c2), uint8_t(c3), &uvinfo);
            break;
        default:
            break;
        }
    }
    if (sloped) ReleaseSlopes();
}

void DrawTorus(const VECTOR* ang) {
    MATRIX m;
    RotMatrix(&m, ang);
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t px = TorusPoints[i].vx, py = TorusPoints[i].vy, pz = TorusPoints[i].vz;
        int32_t x = px * m.m[0][0] / 4095 + py * m.m[1][0] / 4095 + pz * m.m[2][0] / 4095;
        int32_t y = px * m.m[0][1] / 4095 + py * m.m[1][1] / 4095 + pz * m.m[2][1] / 4095;
        const int32_t z = px * m.m[0][2] / 4095 + py * m.m[1][2] / 4095 + pz * m.m[2][2] / 4095 + 500;
        if (z != 0) {
            x = x * 384 / z;
            y = y * 384 / z;
        }
        x += 160;
        y += 100;
        if (CornerOnScreen(x, y)) d_buffer[y * 320 + x] = 241;
    }
}

void DrawShadow(int16_t* poly_list, VECTOR* verts, int num_polys) {
    // The shadow pass walks the faces but has nothing to draw yet.
    for (int f = 0; f < num_polys; ++f) {
        const int16_t* q = poly_list + f * 4;
        (void)q;
        (void)verts;
    }
}
