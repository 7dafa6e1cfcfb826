// meshfit.cpp — centring and scaling meshes to whole coordinates, projected texture coordinates,
// and the arrays of a model that owns them.
#include "demo/meshfit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "demo/model.h"

// Turns raw or existing points into meshes that fit a radius and own their arrays. FitModel shows
// the order the steps need: AllocModel makes the arrays, FitPoints fills in the points, the
// normals come from those points, ProjectTexture chooses a side by those normals, and PrepareModel
// builds the face table from the finished lists. PreciseNormals can stand in for
// Precalculate_normals where the caller kept the points from before rounding.
bool FitPoints(const double* xyz, int32_t count, int32_t radius, VECTOR* out, double* fitted) {
    if (count <= 0) return false;
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = xyz[a];
    for (int32_t i = 0; i < count; ++i)
        for (int a = 0; a < 3; ++a) {
            const double c = xyz[i * 3 + a];
            if (!std::isfinite(c)) return false;
            lo[a] = std::min(lo[a], c);
            hi[a] = std::max(hi[a], c);
        }
    double centre[3], far = 0;
    for (int a = 0; a < 3; ++a) centre[a] = lo[a] / 2 + hi[a] / 2;  // halves first: no overflow
    for (int32_t i = 0; i < count; ++i) {
        const double dx = xyz[i * 3] - centre[0], dy = xyz[i * 3 + 1] - centre[1], dz = xyz[i * 3 + 2] - centre[2];
        far = std::max(far, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // A box too wide for the differences to be finite, or no box at all, cannot be scaled.
    if (!(far > 0) || !std::isfinite(far)) return false;
    // Distance is taken from the box's centre, not the mean of the points: two points at x = 0 and
    // x = 10 give a centre of 5 and far = 5, so radius 100 scales by 20 and puts them at -100 and
    // 100.
    const double scale = radius / far;
    for (int32_t i = 0; i < count; ++i) {
        double p[3];
        for (int a = 0; a < 3; ++a) p[a] = (xyz[i * 3 + a] - centre[a]) * scale;
        out[i] = {int32_t(std::lround(p[0])), int32_t(std::lround(p[1])), int32_t(std::lround(p[2]))};
        if (fitted != nullptr) std::copy(p, p + 3, fitted + i * 3);
    }
    return true;
}

void PreciseNormals(MODEL* model, const double* xyz) {
    // A quad is measured by its second, third and fourth corners, a triangle by all three, the
    // same choice as Precalculate_normals, so both give a face the same facing.
    const int32_t size = model->poly_size, skip = size == 4 ? 1 : 0;
    for (int32_t f = 0; f < model->num_polys; ++f) {
        const int16_t* q = model->poly_list + f * size + skip;
        const double* p1 = xyz + q[0] * 3;
        const double* p2 = xyz + q[1] * 3;
        const double* p3 = xyz + q[2] * 3;
        const double a[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
        const double b[3] = {p1[0] - p3[0], p1[1] - p3[1], p1[2] - p3[2]};
        const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Truncated toward zero, as the whole-number normals are.
        model->normals[f] = l > 0 ? VECTOR{int32_t(n[0] * 4095 / l), int32_t(n[1] * 4095 / l), int32_t(n[2] * 4095 / l)}
                                  : VECTOR{0, 0, 0};
    }
}

void ProjectTexture(MODEL* model) {
    const int32_t size = model->poly_size;
    int32_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int32_t i = 0; i < model->num_points; ++i) {
        const int32_t c[3] = {model->points[i].vx, model->points[i].vy, model->points[i].vz};
        for (int a = 0; a < 3; ++a) {
            // The first point seeds the box; starting from the zeros would stretch it to the
            // origin.
            lo[a] = i == 0 ? c[a] : std::min(lo[a], c[a]);
            hi[a] = i == 0 ? c[a] : std::max(hi[a], c[a]);
        }
    }
    // The page's 256 columns and rows span the box along each axis.
    auto coord = [&](int32_t c, int a) {
        // Taken in 64 bits because the span of two 32-bit coordinates, and its product with 255,
        // can pass 32 bits. In a box from -100 to 100, c = 0 gives 100 * 255 / 200 = 127; a flat
        // axis gives 0 instead of dividing by zero.
        const int64_t span = int64_t(hi[a]) - lo[a];
        return uint8_t(span == 0 ? 0 : (int64_t(c) - lo[a]) * 255 / span);
    };
    for (int32_t f = 0; f < model->num_polys; ++f) {
        const VECTOR& n = model->normals[f];
        // Only magnitudes count, so opposite sides get the same projection. Ties go to x, then y:
        // (0, 2895, 2895) is seen along y, and a zero normal along x.
        const int32_t ax = std::abs(n.vx), ay = std::abs(n.vy), az = std::abs(n.vz);
        // Seen along x the page lies in z and y, along y in x and z, along z in x and y.
        const int across = ax >= ay && ax >= az ? 2 : 0, down = ay > ax && ay >= az ? 2 : 1;
        for (int32_t k = 0; k < size; ++k) {
            const VECTOR& p = model->points[model->poly_list[f * size + k]];
            const int32_t c[3] = {p.vx, p.vy, p.vz};
            // Coordinates are stored per corner, not per vertex, since neighbouring faces may view
            // a shared vertex from different sides.
            model->uv_list[(f * size + k) * 2] = coord(c[across], across);
            model->uv_list[(f * size + k) * 2 + 1] = coord(c[down], down);
        }
    }
}

void FitModel(MODEL* copy, const MODEL& mesh, int32_t radius) {
    const int32_t size = mesh.poly_size;
    std::vector<double> xyz;
    for (int32_t v = 0; v < mesh.num_points; ++v)
        xyz.insert(xyz.end(), {double(mesh.points[v].vx), double(mesh.points[v].vy), double(mesh.points[v].vz)});
    AllocModel(copy, mesh.num_points, mesh.num_polys, size, true);
    FitPoints(xyz.data(), mesh.num_points, radius, copy->points);
    std::copy(mesh.poly_list, mesh.poly_list + mesh.num_polys * size, copy->poly_list);
    Precalculate_normals(copy);
    ProjectTexture(copy);
    // Comes after the index list is copied, because it checks every index and builds the faces
    // round each vertex from them.
    PrepareModel(copy);
}

static void* Zeroed(size_t count, size_t size) {
    // calloc may return null for a size of zero, which would pass for a lack of memory, so an
    // empty array still gets one element.
    void* p = std::calloc(count == 0 ? 1 : count, size);
    if (p == nullptr) {
        std::fprintf(stderr, "torulux: cannot allocate %zu bytes for a model\n", count * size);
        std::exit(1);
    }
    return p;
}

void AllocModel(MODEL* model, int32_t points, int32_t faces, int32_t size, bool with_uv) {
    *model = {points, faces, static_cast<VECTOR*>(Zeroed(size_t(points), sizeof(VECTOR))),
              static_cast<VECTOR*>(Zeroed(size_t(faces), sizeof(VECTOR))),
              static_cast<int16_t*>(Zeroed(size_t(faces) * size_t(size), sizeof(int16_t)))};
    // Set after the record is assigned, since that assignment resets the fields it does not list.
    model->poly_size = size;
    if (with_uv) model->uv_list = static_cast<uint8_t*>(Zeroed(size_t(faces) * size_t(size) * 2, 1));
}

void FreeModel(MODEL* model) {
    // Must run before the record is emptied, or the pointers to PrepareModel's tables would be
    // lost. Only heap arrays may come here, not a record over static tables such as cube.
    ReleaseModel(model);
    std::free(model->points);
    std::free(model->normals);
    std::free(model->poly_list);
    std::free(model->uv_list);
    *model = {0, 0, nullptr, nullptr, nullptr};
}
