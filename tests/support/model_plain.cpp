// model_plain.cpp — the plain model renderer and light cross of the tests, and the torus storage.
#include "support/model_plain.h"

#include <algorithm>

#include "demo/model.h"
#include "engine/fastmath/fastmath.h"
#include "engine/fastpoly/fastpoly.h"
#include "engine/poly/poly.h"

namespace {

// Draws a model the plain way and returns the values it formed on the way, so that a test can
// compare them with the renderer's. Points and face normals are rotated first; from these come
// each face's light and depth, then the drawing order, and only then the corner values that go to
// the engine's fills. Vertex values are means over lists of faces, taken from a use table or found
// by a scan. The light cross is projected separately, and the torus scene lends its own storage to
// the engine's global pointers while it lives.
bool Inside(int32_t x, int32_t y) { return 0 < x && x < 320 && 0 < y && y < 200; }

uint8_t NormalCoord(int32_t n) { return uint8_t((n / 32 + 128) & 255); }

}  // namespace

// A face that stands more than once among a vertex's four entries is kept each time and so weighs
// more in the means. The table must hold points * 4 entries.
VertexFaces FacesFromUseTable(const int16_t* use, int32_t points) {
    VertexFaces faces(static_cast<size_t>(points));
    for (int32_t v = 0; v < points; ++v) faces[size_t(v)].assign(use + v * 4, use + v * 4 + 4);
    return faces;
}

VertexFaces FacesByScan(const MODEL& model) {
    const int32_t n = model.poly_size;
    VertexFaces faces(static_cast<size_t>(model.num_points));
    for (int32_t v = 0; v < model.num_points; ++v)
        for (int32_t f = 0; f < model.num_polys; ++f) {
            const int16_t* q = model.poly_list + f * n;
            // The search stops at the first match, so a face naming the vertex twice is still
            // listed once.
            if (std::find(q, q + n, v) != q + n) faces[size_t(v)].push_back(f);
        }
    return faces;
}

PlainResult PlainDrawModel(const MODEL& model, const VECTOR& ang, const VECTOR& pos, int mode, const VECTOR& light,
                           const int16_t* use) {
    return PlainDrawModel(model, ang, pos, mode, light, FacesFromUseTable(use, model.num_points));
}

// Light and depth are worked out for hidden faces too, because the vertex means draw on all the
// faces round a vertex.
PlainResult PlainDrawModel(const MODEL& model, const VECTOR& ang, const VECTOR& pos, int mode, const VECTOR& light,
                           const VertexFaces& faces_of) {
    const int32_t np = model.num_points, nf = model.num_polys, n = model.poly_size;
    MATRIX m;
    RotMatrix(&m, &ang);
    std::vector<VECTOR> cp(static_cast<size_t>(np)), cn(static_cast<size_t>(nf));
    AsmRotPers(&m, &pos, model.points, cp.data(), np);
    AsmRot(&m, model.normals, cn.data(), nf);

    PlainResult r;
    for (int32_t f = 0; f < nf; ++f) {
        const VECTOR& nv = cn[size_t(f)];
        // Scales the dot product down: a normal and a light both of (0, 0, -4095) give 4095 * 4095
        // / 61425 = 273. Negative results become 0 when stored.
        const int32_t d = (nv.vx * light.vx + nv.vy * light.vy + nv.vz * light.vz) / (4095 * 15);
        int32_t z = 0;
        for (int k = 0; k < n; ++k) z += cp[size_t(model.poly_list[f * n + k])].vz;
        r.faces.push_back({int16_t(std::max(d, 0)), int16_t(z / n)});
        // Only faces whose rotated normal has a negative z are drawn.
        if (nv.vz < 0) r.order.push_back(f);
    }
    // Far faces come first so that nearer ones paint over them. The stable sort keeps faces of
    // equal depth in number order, which fixes the picture where they overlap.
    std::stable_sort(r.order.begin(), r.order.end(),
                     [&](int32_t a, int32_t b) { return r.faces[size_t(a)].z > r.faces[size_t(b)].z; });

    // Means over the faces round a vertex; a vertex of no face has 0.
    auto vertex_normal = [&](int32_t v) {
        const std::vector<int32_t>& around = faces_of[size_t(v)];
        const int32_t count = int32_t(around.size());
        if (count == 0) return VECTOR{0, 0, 0};
        VECTOR s = {0, 0, 0};
        for (int32_t f : around) {
            const VECTOR& nv = cn[size_t(f)];
            s.vx += nv.vx, s.vy += nv.vy, s.vz += nv.vz;
        }
        return VECTOR{s.vx / count, s.vy / count, s.vz / count};
    };
    auto vertex_light = [&](int32_t v) {
        const std::vector<int32_t>& around = faces_of[size_t(v)];
        if (around.empty()) return uint8_t(0);
        int32_t s = 0;
        for (int32_t f : around) s += r.faces[size_t(f)].light;
        // The cap keeps the mean within a byte, as a face's light can pass 255: four faces of 273
        // average 273 and give 240.
        return uint8_t(std::min(s / int32_t(around.size()), 240));
    };

    for (int32_t v = 0; v < np; ++v) r.normals.push_back(vertex_normal(v));
    for (int32_t f : r.order) {
        int32_t x[4], y[4], p[4];
        uint8_t c[4], u[4] = {}, v[4] = {};
        for (int k = 0; k < n; ++k) {
            p[k] = model.poly_list[f * n + k];
            x[k] = cp[size_t(p[k])].vx, y[k] = cp[size_t(p[k])].vy;
            c[k] = vertex_light(p[k]);
        }
        // These modes take texture coordinates from the vertex normals, even if the model has a
        // uv_list.
        if (mode == 2 || mode == 4 || mode == 6) {
            for (int k = 0; k < n; ++k) {
                const VECTOR nv = vertex_normal(p[k]);
                u[k] = NormalCoord(nv.vx), v[k] = NormalCoord(nv.vy);
            }
        } else if (model.uv_list != nullptr) {
            for (int k = 0; k < n; ++k)
                u[k] = model.uv_list[(f * n + k) * 2], v[k] = model.uv_list[(f * n + k) * 2 + 1];
        } else {
            // A 32x16 tile per face: four tiles across, sixteen down.
            const int32_t col = (f >> 4) & 3, row = f & 15;
            // Face 21 has column 1 and row 5, so its tile spans u 32 to 64 and v 80 to 96. The
            // tiles repeat after 64 faces.
            const int32_t du[4] = {0, 32, 32, 0}, dv[4] = {0, 0, 16, 16};
            for (int k = 0; k < 4; ++k) u[k] = uint8_t(col * 32 + du[k]), v[k] = uint8_t(row * 16 + dv[k]);
        }
        const UVINFO uv = {u[0], v[0], u[1], v[1], u[2], v[2], u[3], v[3]};
        // Stored before the screen test, so a visible face that is then left out still counts.
        r.last_uv = uv;
        bool inside = false;
        // One corner strictly inside the screen is enough; column 0 and row 0 do not count as
        // inside.
        for (int k = 0; k < n; ++k) inside |= Inside(x[k], y[k]);
        if (!inside) continue;
        r.drawn.push_back(f);
        const int32_t colour = std::clamp(int32_t(r.faces[size_t(f)].light), 1, 250);
        const bool tri = n == 3;
        switch (mode) {
            case 0:
                if (tri)
                    ASMPOLYF3(x[0], y[0], x[1], y[1], x[2], y[2], colour);
                else
                    AsmPolyF4(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], colour);
                break;
            case 1:
                if (tri)
                    PolyG3(x[0], y[0], x[1], y[1], x[2], y[2], c[0], c[1], c[2]);
                else
                    PolyG4(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], c[0], c[1], c[2], c[3]);
                break;
            case 2:
            case 3:
            case 4:
                // Modes 2 and 4 use the same coordinates and fills, so this flag is all that tells
                // them apart. It is set again for each face drawn in these modes.
                phong_shade = mode == 2;
                if (tri)
                    PolyFT3(x[0], y[0], x[1], y[1], x[2], y[2], &uv);
                else
                    PolyFT4(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], &uv);
                break;
            case 5:
            case 6:
                if (tri)
                    PolyGT3(x[0], y[0], x[1], y[1], x[2], y[2], c[0], c[1], c[2], &uv);
                else
                    PolyGT4(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], c[0], c[1], c[2], c[3], &uv);
                break;
            default: break;
        }
    }
    return r;
}

bool PlainLightCross(const VECTOR& light) {
    // With the light at (0, 0, 0) z is 1800, and 32 * 384 / 1800 gives 6, so the arms run over
    // columns 154 to 166 and rows 94 to 106. z must not come to 0.
    const int32_t x = light.vx / 8, y = light.vy / 8, z = light.vz / 8 + 1800;
    auto col = [&](int32_t a) { return a * 384 / z + 160; };
    auto row = [&](int32_t b) { return b * 384 / z + 100; };
    const int32_t ends[4][2] = {
        {col(x - 32), row(y)}, {col(x + 32), row(y)}, {col(x), row(y - 32)}, {col(x), row(y + 32)}};
    // All four ends are tested before the first line is drawn, so a false result leaves the
    // picture untouched.
    for (const auto& e : ends)
        if (!Inside(e[0], e[1])) return false;
    DrawLine(ends[0][0], ends[0][1], ends[1][0], ends[1][1], 243);
    DrawLine(ends[2][0], ends[2][1], ends[3][0], ends[3][1], 243);
    return true;
}

// The engine's globals get the raw addresses of these vectors, so they must not be resized, and
// only one scene may live at a time. The pointers are set before the torus is generated, and the
// normals come last because they are formed from the finished torus.
TorusScene::TorusScene() : points(256), normals(256), conv(256), conv_n(256), point_n(256), polys(1024) {
    TorusPoints = points.data();
    TorusPolyList = polys.data();
    Torus.points = TorusPoints;
    Torus.poly_list = TorusPolyList;
    Torus.normals = normals.data();
    conv_points = conv.data();
    conv_normals = conv_n.data();
    point_normals = point_n.data();
    CreateTorus();
    Precalculate_normals(&Torus);
}

// The body runs before the vectors are freed, so the globals do not point at released memory.
TorusScene::~TorusScene() {
    TorusPoints = nullptr;
    TorusPolyList = nullptr;
    Torus.points = nullptr;
    Torus.poly_list = nullptr;
    Torus.normals = nullptr;
    conv_points = conv_normals = point_normals = nullptr;
}
