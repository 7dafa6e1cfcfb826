// model.cpp — the five mesh records, the torus generator and its vertex-to-face table, face
// normals of quads and triangles, the faces round each vertex of any mesh, and the model renderer
// with its seven fill modes.
#include "demo/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fastmath/fastmath.h"
#include "engine/fastpoly/fastpoly.h"
#include "engine/math/math.h"
#include "engine/poly/poly.h"
#include "engine/system/system.h"

// ---- Mesh records -------------------------------------------------------------------------

VECTOR cube_points[8] = {
    {-40, -20, 70},  {40, -20, 70},  {40, 20, 70},  {-40, 20, 70},
    {-40, -20, -70}, {40, -20, -70}, {40, 20, -70}, {-40, 20, -70},
};
int16_t cube_point_list[24] = {
    0, 1, 2, 3, 7, 6, 5, 4, 3, 7, 4, 0, 1, 5, 6, 2, 4, 5, 1, 0, 6, 7, 3, 2,
};
VECTOR cube_normals[8] = {};

// The triangle meshes are constant tables; the records only ever read them.
MODEL Torus = {256, 256, nullptr, nullptr, nullptr};
MODEL face = {410, 718, const_cast<VECTOR*>(facevert), nullptr, const_cast<int16_t*>(facefaces), 3};
MODEL qorm = {674, 1340, const_cast<VECTOR*>(qormvert), nullptr, const_cast<int16_t*>(qormfaces), 3};
MODEL duck = {270, 516, const_cast<VECTOR*>(duckvert), nullptr, const_cast<int16_t*>(duckfaces), 3};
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
    // A quad takes its second, third and fourth corners, a triangle all three. The sums are
    // formed in 64 bits so that big faces of a scaled model cannot wrap; where 32 bits hold
    // them the results are the same.
    const int32_t size = model->poly_size, skip = size == 4 ? 1 : 0;
    for (int32_t f = 0; f < model->num_polys; ++f) {
        const int16_t* q = model->poly_list + f * size + skip;
        const VECTOR& p1 = model->points[q[0]];
        const VECTOR& p2 = model->points[q[1]];
        const VECTOR& p3 = model->points[q[2]];
        const int64_t ax = p1.vx - p2.vx, ay = p1.vy - p2.vy, az = p1.vz - p2.vz;
        const int64_t bx = p1.vx - p3.vx, by = p1.vy - p3.vy, bz = p1.vz - p3.vz;
        const int64_t nx = ay * bz - az * by;
        const int64_t ny = az * bx - ax * bz;
        const int64_t nz = ax * by - ay * bx;
        const int64_t l = int64_t(std::sqrt(double(nx * nx + ny * ny + nz * nz)));
        // Collinear corners have no direction: a zero normal, which the renderer treats as a
        // face seen edge-on.
        if (l == 0) {
            model->normals[f] = {0, 0, 0};
            continue;
        }
        model->normals[f] = {int32_t(nx * 4095 / l), int32_t(ny * 4095 / l), int32_t(nz * 4095 / l)};
    }
}

// ---- Renderer -----------------------------------------------------------------------------

uint8_t fillmode = 0;
bool perspective_fill = false;
bool depth_test = false;
VECTOR light_source = {0, 0, 0};
VECTOR* conv_points = nullptr;
VECTOR* conv_normals = nullptr;
VECTOR* point_normals = nullptr;

// The working storage: per face, the light and depth and the drawing order; per vertex, the
// light level. It starts at room for 512 faces and vertices and grows when PrepareModel meets
// a bigger mesh, never while drawing.
static FACE_INFO finfo_512[512];
static int32_t vis_poly_list_512[512];
static uint8_t point_light_512[512];
static std::vector<FACE_INFO> finfo_room;
static std::vector<int32_t> vis_poly_list_room;
static std::vector<uint8_t> point_light_room;
static int32_t face_room = 512, point_room = 512;
FACE_INFO* finfo = finfo_512;
int32_t* vis_poly_list = vis_poly_list_512;
static uint8_t* point_light = point_light_512;

int32_t num_vis_polys = 0;
UVINFO uvinfo;

static MATRIX objmat;

[[noreturn]] static void NoRoom(int32_t faces) {
    std::fprintf(stderr, "model renderer: cannot allocate the face table of %d faces\n", faces);
    std::exit(1);
}

bool PrepareModel(MODEL* model) {
    const int32_t size = model->poly_size, points = model->num_points, faces = model->num_polys;
    if ((size != 3 && size != 4) || points < 0 || faces < 0) return false;
    const int16_t* list = model->poly_list;
    if (faces > 0 && (list == nullptr || model->points == nullptr || model->normals == nullptr)) return false;
    for (int64_t i = 0; i < int64_t(faces) * size; ++i)
        if (list[i] < 0 || list[i] >= points) return false;

    // Faces round each vertex, ascending: count them, lay the lists end to end, then fill them
    // in face order. A face that names a vertex twice counts once.
    ReleaseModel(model);
    int32_t* first = static_cast<int32_t*>(std::calloc(size_t(points) + 1, sizeof(int32_t)));
    if (first == nullptr) NoRoom(faces);
    auto once = [&](const int16_t* q, int32_t k) {
        for (int32_t j = 0; j < k; ++j)
            if (q[j] == q[k]) return false;
        return true;
    };
    for (int32_t f = 0; f < faces; ++f)
        for (int32_t k = 0; k < size; ++k)
            if (once(list + f * size, k)) ++first[list[f * size + k] + 1];
    for (int32_t v = 0; v < points; ++v) first[v + 1] += first[v];
    int32_t* uses = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (size_t(first[points]) + 1)));
    if (uses == nullptr) NoRoom(faces);
    std::vector<int32_t> fill(first, first + points);
    for (int32_t f = 0; f < faces; ++f)
        for (int32_t k = 0; k < size; ++k)
            if (once(list + f * size, k)) uses[fill[size_t(list[f * size + k])]++] = f;
    model->use_first = first;
    model->use_faces = uses;

    if (faces > face_room) {
        ReserveSortFaces(faces);
        finfo_room.resize(size_t(faces));
        vis_poly_list_room.resize(size_t(faces));
        finfo = finfo_room.data();
        vis_poly_list = vis_poly_list_room.data();
        face_room = faces;
    }
    if (points > point_room) {
        point_light_room.resize(size_t(points));
        point_light = point_light_room.data();
        point_room = points;
    }
    return true;
}

void ReleaseModel(MODEL* model) {
    std::free(model->use_first);
    std::free(model->use_faces);
    model->use_first = nullptr;
    model->use_faces = nullptr;
}

static bool CornerOnScreen(int32_t x, int32_t y) { return x > 0 && x < 320 && y > 0 && y < 200; }

// Vertex pass: the mean rotated normal and the mean light level (cut at 240) of the faces round
// each vertex, as faces_of.list(v) and faces_of.count(v) name them. A vertex of no face gets 0.
// Normals and Lights say which of the two to make: the fill mode reads the one, the other or both.
template <bool Normals, bool Lights, class FacesOf>
static void VertexPass(int32_t points, FacesOf faces_of) {
    for (int32_t v = 0; v < points; ++v) {
        const auto* faces = faces_of.list(v);
        const int32_t n = faces_of.count(v);
        int32_t x = 0, y = 0, z = 0, light = 0;
#pragma GCC unroll 4
        for (int32_t k = 0; k < n; ++k) {
            if constexpr (Normals) {
                const VECTOR& a = conv_normals[faces[k]];
                x += a.vx, y += a.vy, z += a.vz;
            }
            if constexpr (Lights) light += finfo[faces[k]].light;
        }
        if (n == 0) {
            if constexpr (Normals) point_normals[v] = {0, 0, 0};
            if constexpr (Lights) point_light[v] = 0;
            continue;
        }
        if constexpr (Normals) point_normals[v] = {x / n, y / n, z / n};
        if constexpr (Lights) {
            light /= n;
            point_light[v] = uint8_t(light > 240 ? 240 : light);
        }
    }
}

// The four entries per vertex of use_table.
struct UseTableFaces {
    static const int16_t* list(int32_t v) { return use_table + v * 4; }
    static int32_t count(int32_t) { return 4; }
};

#if defined(__SSE2__)
// Per face of a use_table mesh, its rotated normal and its light side by side, written by the
// face pass so that the vertex pass adds a vertex's four faces in one vector each.
alignas(16) static int32_t face_sums[512][4];

// Whether the first points vertices of use_table name faces below faces only: the faces that
// face_sums holds this pass. Anything else takes the plain vertex pass, which reads what
// conv_normals and finfo hold there.
static bool UseTableWithin(int32_t points, int32_t faces) {
    const __m128i last = _mm_set1_epi16(int16_t(faces - 1));  // faces <= 512
    __m128i outside = _mm_setzero_si128();
    int32_t e = 0;
    for (; e + 8 <= points * 4; e += 8) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(use_table + e));
        outside = _mm_or_si128(outside, _mm_or_si128(_mm_srai_epi16(f, 15), _mm_cmpgt_epi16(f, last)));
    }
    bool inside = _mm_movemask_epi8(outside) == 0;
    for (; e < points * 4; ++e) inside &= use_table[e] >= 0 && use_table[e] < faces;
    return inside;
}

// The vertex pass of a use_table mesh, four lanes at once: sums of the normals and lights of
// the four faces, each divided by 4 toward zero (3 added to negative sums before the shift).
static void VertexPassFour(int32_t points) {
    const int16_t* f = use_table;
    VECTOR* const normals = point_normals;
    uint8_t* const lights = point_light;
    for (int32_t v = 0; v < points; ++v, f += 4) {
        __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(face_sums[f[0]]));
        s = _mm_add_epi32(s, _mm_load_si128(reinterpret_cast<const __m128i*>(face_sums[f[1]])));
        s = _mm_add_epi32(s, _mm_load_si128(reinterpret_cast<const __m128i*>(face_sums[f[2]])));
        s = _mm_add_epi32(s, _mm_load_si128(reinterpret_cast<const __m128i*>(face_sums[f[3]])));
        s = _mm_srai_epi32(_mm_add_epi32(s, _mm_srli_epi32(_mm_srai_epi32(s, 31), 30)), 2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&normals[v]), s);
        normals[v].vz = _mm_cvtsi128_si32(_mm_shuffle_epi32(s, 2));
        const int32_t light = _mm_cvtsi128_si32(_mm_shuffle_epi32(s, 3));
        lights[v] = uint8_t(light > 240 ? 240 : light);
    }
}
#endif

// A prepared model's own lists.
struct ModelFaces {
    const int32_t* first;
    const int32_t* faces;
    const int32_t* list(int32_t v) const { return faces + first[v]; }
    int32_t count(int32_t v) const { return first[v + 1] - first[v]; }
};

static void NormalCoords(uint8_t& u, uint8_t& v, int32_t p) {
    u = uint8_t(point_normals[p].vx / 32 + 128);
    v = uint8_t(point_normals[p].vy / 32 + 128);
}

// The web page offers neither the perspective fill nor the depth test: their code (and the
// perspective fill's tables) stays out of its build.
#if defined(__EMSCRIPTEN__)
static constexpr bool kPage = true;
#else
static constexpr bool kPage = false;
#endif

// The perspective fill's weight for a corner at depth z: 2000 - weight is the depth it is given,
// so that the fill's weight, interpolated across the screen, is the inverse depth as a true
// projection's is. Near corners are held where 255 * weight * 256 still fits 32 bits.
static constexpr int64_t kInverseDepthScale = 4096000;  // a weight of 1706 at the scene's 2400
static int32_t PerspectiveDepth(int32_t z) {
    const int64_t w = std::clamp<int64_t>(kInverseDepthScale / z, 1, 32767);
    return int32_t(2000 - w);
}

// The depth test's buffers: the nearest inverse depth drawn at each pixel (0: none) and two
// scratch frames the faces are filled into.
static std::vector<float> nearest(64000);
static std::vector<uint8_t> scratch_a(64000), scratch_b(64000);

// Fills the face of N corners (screen x, y and depth z) by fill into the scratch frames, over a
// background of 0 and then of 255: the pixels the fill wrote are those that came out the same
// both times. Of those it keeps, in the frame, the ones where the face's plane lies nearer than
// anything drawn there yet (or as near: a later face wins a tie, as it does in the sort's order).
template <int N, class Fill>
static void DepthTested(const int32_t* x, const int32_t* y, const int32_t* z, Fill fill) {
    double iz[N];
    for (int32_t k = 0; k < N; ++k) {
        if (z[k] <= 0) return;
        iz[k] = 1.0 / z[k];
    }
    // The inverse depth a x + b y + c of the plane through the first three corners.
    const double x1 = x[1] - x[0], y1 = y[1] - y[0], x2 = x[2] - x[0], y2 = y[2] - y[0];
    const double det = x1 * y2 - x2 * y1;
    if (det == 0) return;
    const double d1 = iz[1] - iz[0], d2 = iz[2] - iz[0];
    const double a = (d1 * y2 - d2 * y1) / det, b = (x1 * d2 - x2 * d1) / det, c = iz[0] - a * x[0] - b * y[0];
    double lo = iz[0], hi = iz[0];
    int32_t left = x[0], right = x[0], top = y[0], bottom = y[0];
    for (int32_t k = 1; k < N; ++k) {
        lo = std::min(lo, iz[k]), hi = std::max(hi, iz[k]);
        left = std::min(left, x[k]), right = std::max(right, x[k]);
        top = std::min(top, y[k]), bottom = std::max(bottom, y[k]);
    }
    // The corners' box and a pixel round it, on the screen.
    left = std::max(left - 1, 0), right = std::min(right + 1, 319);
    top = std::max(top - 1, 0), bottom = std::min(bottom + 1, 199);
    if (left > right || top > bottom) return;
    const size_t width = size_t(right - left + 1);
    uint8_t* const frame = d_buffer;
    for (uint8_t background : {uint8_t(0), uint8_t(255)}) {
        uint8_t* const scratch = background == 0 ? scratch_a.data() : scratch_b.data();
        for (int32_t row = top; row <= bottom; ++row) std::fill_n(scratch + row * 320 + left, width, background);
        d_buffer = scratch;
        fill();
    }
    d_buffer = frame;
    for (int32_t row = top; row <= bottom; ++row)
        for (int32_t col = left; col <= right; ++col) {
            const size_t i = size_t(row) * 320 + size_t(col);
            if (scratch_a[i] != scratch_b[i]) continue;
            const float depth = float(std::clamp(a * col + b * row + c, lo, hi));
            if (depth < nearest[i]) continue;
            nearest[i] = depth;
            frame[i] = scratch_a[i];
        }
}

// The face pass, the sort, the vertex pass and the draw pass for faces of N corners. Options
// is whether --perspective or --zbuffer may be on: without them the draw pass reads no depths
// and fills each face as it comes.
template <int N, bool Options, class FacesOf>
static void DrawFaces(const MODEL* model, FacesOf faces_of) {
    // Face pass: visibility, light and depth of every face.
    [[maybe_unused]] constexpr bool four = std::is_same_v<FacesOf, UseTableFaces>;
    const int16_t* list = model->poly_list;
    const VECTOR l = light_source;
    // Every face's number is written at the list's end and counted only when it is visible:
    // the list has room for all faces, and the torus's sides would mispredict a branch.
    int32_t visible = 0;
    const int32_t faces = model->num_polys;
    const VECTOR* const normals = conv_normals;
    const VECTOR* const points = conv_points;
    FACE_INFO* const info = finfo;
    int32_t* const order = vis_poly_list;
    const int16_t* q = list;
    for (int32_t f = 0; f < faces; ++f, q += N) {
        const int32_t nx = normals[f].vx, ny = normals[f].vy, nz = normals[f].vz;
        order[visible] = f;
        visible += nz < 0;
        const int32_t d = (nx * l.vx + ny * l.vy + nz * l.vz) / 61425;
        int32_t z = 0;
#pragma GCC unroll 4
        for (int32_t k = 0; k < N; ++k) z += points[q[k]].vz;
        const int16_t light = int16_t(d > 0 ? d : 0);
        info[f] = {light, int16_t(z / N)};
#if defined(__SSE2__)
        if constexpr (four)
            _mm_store_si128(reinterpret_cast<__m128i*>(face_sums[f]), _mm_setr_epi32(nx, ny, nz, light));
#endif
    }
    num_vis_polys = visible;

    // A single face (or none) is already in order.
    if (num_vis_polys >= 2) AsmSortFaces(vis_poly_list, finfo, num_vis_polys - 1);

    // Vertex pass, for the modes that read it: the normals give modes 2, 4 and 6 their texture
    // coordinates, the levels modes 1, 5 and 6 their corner shades. Modes 0 and 3 read neither.
    const bool from_normals = fillmode == kHighlight || fillmode == kEnvironment || fillmode == kBumpEnvironment;
    const bool shaded = fillmode == kGouraud || fillmode == kBump || fillmode == kBumpEnvironment;
#if defined(__SSE2__)
    if ((from_normals || shaded) && four && UseTableWithin(model->num_points, model->num_polys))
        VertexPassFour(model->num_points);
    else
#endif
        if constexpr (kPage) {
        // The page's build keeps one pass, which makes both: what a mode does not read costs
        // a little time there and no code.
        if (from_normals || shaded) VertexPass<true, true>(model->num_points, faces_of);
    } else if (from_normals && shaded) {
        VertexPass<true, true>(model->num_points, faces_of);
    } else if (from_normals) {
        VertexPass<true, false>(model->num_points, faces_of);
    } else if (shaded) {
        VertexPass<false, true>(model->num_points, faces_of);
    }

    // Draw pass, far to near. The per-face values live in static storage like the rest.
    static int32_t p[N], x[N], y[N], z[N];
    static uint8_t c[N];
    uint8_t* const uv = reinterpret_cast<uint8_t*>(&uvinfo);  // u0, v0, u1, v1, ...
    const uint8_t* const own_uv = model->uv_list;
    // The face's texture coordinates into uvinfo: from its corners' normals, its own list or
    // a 32x16 tile of the page per face, the bytes wrapping at the page's edge.
    auto face_uv = [&](int32_t f) {
        if (from_normals) {
#pragma GCC unroll 4
            for (int32_t k = 0; k < N; ++k) NormalCoords(uv[2 * k], uv[2 * k + 1], p[k]);
        } else if (own_uv != nullptr) {
            for (int32_t k = 0; k < 2 * N; ++k) uv[k] = own_uv[f * 2 * N + k];
        } else {
            const int32_t u = ((f / 16) % 4) * 32, v = (f % 16) * 16;
            uvinfo = {uint8_t(u),      uint8_t(v),      uint8_t(u + 32), uint8_t(v),
                      uint8_t(u + 32), uint8_t(v + 16), uint8_t(u),      uint8_t(v + 16)};
        }
    };
    // Only the textured fills read the coordinates, and only of the faces they fill; uvinfo
    // still ends with the last face's, filled or not, in every mode.
    const bool textured = fillmode >= kHighlight && fillmode <= kBumpEnvironment;
    const bool sloped = fillmode == kBump || fillmode == kBumpEnvironment;
    if (sloped) PrepareSlopes();
    for (int32_t i = 0; i < num_vis_polys; ++i) {
        const int32_t f = vis_poly_list[i];
        const int16_t* q = list + f * N;
        bool on_screen = false;
#pragma GCC unroll 4
        for (int32_t k = 0; k < N; ++k) {
            p[k] = q[k];
            x[k] = conv_points[p[k]].vx, y[k] = conv_points[p[k]].vy;
            if constexpr (Options) z[k] = conv_points[p[k]].vz;
            on_screen |= CornerOnScreen(x[k], y[k]);
        }
        if (!on_screen) continue;
        if (shaded) {
#pragma GCC unroll 4
            for (int32_t k = 0; k < N; ++k) c[k] = point_light[p[k]];
        }
        if (textured) face_uv(f);

        auto fill = [&] {
            switch (fillmode) {
                case kFlat: {
                    int32_t colour = finfo[f].light;
                    if (colour < 1) colour = 1;
                    if (colour > 250) colour = 250;
                    if constexpr (N == 4)
                        AsmPolyF4(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], colour);
                    else
                        ASMPOLYF3(x[0], y[0], x[1], y[1], x[2], y[2], colour);
                    break;
                }
                case kGouraud:
                    if constexpr (N == 4)
                        PolyG4(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], c[0], c[1], c[2], c[3]);
                    else
                        PolyG3(x[0], y[0], x[1], y[1], x[2], y[2], c[0], c[1], c[2]);
                    break;
                case kHighlight:
                case kTexture:
                case kEnvironment:
                    phong_shade = fillmode == kHighlight;
                    if (Options && fillmode == kTexture && perspective_fill && z[0] > 0 && z[1] > 0 && z[2] > 0 &&
                        z[N - 1] > 0) {
                        // A triangle is a quad whose last corner is its third.
                        UVINFO t = uvinfo;
                        if constexpr (N == 3) t.u3 = t.u2, t.v3 = t.v2;
                        const int32_t k3 = N - 1;
                        PolyFT4pc(x[0], y[0], PerspectiveDepth(z[0]), x[1], y[1], PerspectiveDepth(z[1]), x[2], y[2],
                                  PerspectiveDepth(z[2]), x[k3], y[k3], PerspectiveDepth(z[k3]), &t);
                    } else if constexpr (N == 4)
                        PolyFT4(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], &uvinfo);
                    else
                        PolyFT3(x[0], y[0], x[1], y[1], x[2], y[2], &uvinfo);
                    break;
                case kBump:
                case kBumpEnvironment:
                    if constexpr (N == 4)
                        PolyGT4(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], c[0], c[1], c[2], c[3], &uvinfo);
                    else
                        PolyGT3(x[0], y[0], x[1], y[1], x[2], y[2], c[0], c[1], c[2], &uvinfo);
                    break;
                default: break;
            }
        };
        if (Options && depth_test)
            DepthTested<N>(x, y, z, fill);
        else
            fill();
    }
    if (num_vis_polys > 0) {
        const int32_t f = vis_poly_list[num_vis_polys - 1];
        for (int32_t k = 0; k < N; ++k) p[k] = list[f * N + k];
        face_uv(f);
    }
    if (sloped) ReleaseSlopes();
}

// DrawFaces with the renderer's options as they stand.
template <int N, class FacesOf>
static void DrawFacesWith(const MODEL* model, FacesOf faces_of) {
    if constexpr (!kPage) {  // the page has neither option: one form of the pass there
        if (perspective_fill || depth_test) {
            DrawFaces<N, true>(model, faces_of);
            return;
        }
    }
    DrawFaces<N, false>(model, faces_of);
}

double DrawnCover(const MODEL* model) {
    const int32_t n = model->poly_size == 3 ? 3 : 4;
    double area = 0;
    for (int32_t i = 0; i < num_vis_polys; ++i) {
        const int16_t* q = model->poly_list + vis_poly_list[i] * n;
        bool on_screen = false;
        double twice = 0;  // the shoelace sum: twice the face's signed area
        for (int32_t k = 0; k < n; ++k) {
            const VECTOR& a = conv_points[q[k]];
            const VECTOR& b = conv_points[q[(k + 1) % n]];
            on_screen |= CornerOnScreen(a.vx, a.vy);
            twice += double(a.vx) * b.vy - double(b.vx) * a.vy;
        }
        if (on_screen) area += std::min(std::abs(twice) / 2, 64000.0);
    }
    return area / 64000;
}

void DrawModel(MODEL* model, const VECTOR* ang, const VECTOR* pos) {
    // A prepared model brings its own face table and has room made for it; any other is a quad
    // mesh within what finfo, vis_poly_list and use_table hold.
    const bool own = model->use_first != nullptr;
    if (model->num_polys < 0 || model->num_points < 0) return;
    if (own ? model->num_polys > face_room || model->num_points > point_room
            : model->poly_size != 4 || model->num_polys > 512 || model->num_points > 256)
        return;
    if (model->poly_size != 3 && model->poly_size != 4) return;

    RotMatrix(&objmat, ang);
    if (model->num_points > 0) AsmRotPers(&objmat, pos, model->points, conv_points, model->num_points);
    if (model->num_polys > 0) AsmRot(&objmat, model->normals, conv_normals, model->num_polys);

    if (depth_test) std::fill(nearest.begin(), nearest.end(), 0.0f);
    if (!own)
        DrawFacesWith<4>(model, UseTableFaces{});
    else if (model->poly_size == 4)
        DrawFacesWith<4>(model, ModelFaces{model->use_first, model->use_faces});
    else
        DrawFacesWith<3>(model, ModelFaces{model->use_first, model->use_faces});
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

// The renderer's shadow pass: no scene casts a shadow, so it has nothing to draw.
void DrawShadow(int16_t*, VECTOR*, int) {}
