// test_meshes.cpp — meshes of any size: the faces round every vertex against a brute-force count,
// triangle normals, and triangle and quad meshes of random sizes drawn in every
// mode exactly as the plain renderer draws them, with nothing written outside the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "demo/bump.h"
#include "demo/meshfit.h"
#include "demo/model.h"
#include "engine/math/math.h"
#include "engine/poly/poly.h"
#include "support/model_plain.h"
#include "support/poly_frame.h"

namespace {

// A mesh with its own storage and the renderer's work blocks sized for it.
struct Mesh {
    std::vector<VECTOR> points, normals, conv, conv_n, point_n;
    std::vector<int16_t> list;
    std::vector<uint8_t> uv;
    MODEL model{};
    Mesh() = default;
    Mesh(const Mesh&) = delete;
    ~Mesh() {
        ReleaseModel(&model);
        conv_points = conv_normals = point_normals = nullptr;
    }
    // Points the record at the storage, computes the normals and readies the work blocks.
    void finish(int32_t size, bool with_uv) {
        model = {int32_t(points.size()), int32_t(list.size() / size_t(size)), points.data(), nullptr, list.data()};
        model.poly_size = size;
        normals.resize(size_t(model.num_polys));
        model.normals = normals.data();
        Precalculate_normals(&model);
        if (with_uv) model.uv_list = uv.data();
        conv.resize(points.size());
        point_n.resize(points.size());
        conv_n.resize(normals.size());
        conv_points = conv.data();
        conv_normals = conv_n.data();
        point_normals = point_n.data();
    }
};

// A random mesh: vertices in a box of the given half size, faces of random corners, now and then
// a face that names a vertex twice, and some vertices that no face uses.
void RandomMesh(Mesh& m, std::mt19937& rng, int32_t points, int32_t faces, int32_t size, int32_t half) {
    auto any = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    for (int32_t v = 0; v < points; ++v) m.points.push_back({any(-half, half), any(-half, half), any(-half, half)});
    // Faces draw on the first three quarters of the vertices only.
    const int32_t used = std::max(1, points * 3 / 4);
    for (int32_t f = 0; f < faces; ++f) {
        // Neighbouring indices make faces of nearby vertices more often than not.
        const int32_t base = any(0, used - 1);
        for (int32_t k = 0; k < size; ++k) {
            int32_t idx = f % 3 == 0 ? any(0, used - 1) : std::clamp(base + any(-8, 8), 0, used - 1);
            if (k > 0 && any(0, 40) == 0) idx = m.list[m.list.size() - 1];
            m.list.push_back(int16_t(idx));
        }
    }
    for (int32_t i = 0; i < faces * size * 2; ++i) m.uv.push_back(uint8_t(any(0, 255)));
    m.finish(size, any(0, 1) == 1);
}

std::vector<int32_t> PreparedFaces(const MODEL& m, int32_t v) {
    return std::vector<int32_t>(m.use_faces + m.use_first[v], m.use_faces + m.use_first[v + 1]);
}

}  // namespace

TEST(UseTable, MatchesABruteForceCountOverRandomMeshes) {
    std::mt19937 rng(1701);
    for (int round = 0; round < 60; ++round) {
        Mesh m;
        const int32_t points = round % 10 == 0 ? int32_t(rng() % 5) + 1 : int32_t(rng() % 3000) + 1;
        const int32_t faces = round % 7 == 0 ? 0 : int32_t(rng() % 6000);
        RandomMesh(m, rng, points, faces, round % 2 ? 3 : 4, 200);
        ASSERT_TRUE(PrepareModel(&m.model));
        const VertexFaces want = FacesByScan(m.model);
        ASSERT_EQ(m.model.use_first[0], 0);
        for (int32_t v = 0; v < points; ++v) ASSERT_EQ(PreparedFaces(m.model, v), want[size_t(v)]) << "vertex " << v;
    }
}

TEST(UseTable, TheTorusTableAsTheFourEntryOne) {
    TorusScene scene;
    ASSERT_TRUE(PrepareModel(&Torus));
    for (int32_t v = 0; v < 256; ++v)
        EXPECT_EQ(PreparedFaces(Torus, v), std::vector<int32_t>(use_table + v * 4, use_table + v * 4 + 4)) << v;
    ReleaseModel(&Torus);
    EXPECT_EQ(Torus.use_first, nullptr);
    EXPECT_EQ(Torus.use_faces, nullptr);
}

TEST(UseTable, RefusesFaceListsItCannotTake) {
    VECTOR points[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    VECTOR normals[2] = {};
    const struct {
        const char* what;
        int32_t num_points, num_polys, poly_size;
        int16_t list[6];
    } cases[] = {
        {"a corner before the first vertex", 3, 2, 3, {0, 1, 2, 2, -1, 0}},
        {"a corner past the last vertex", 3, 2, 3, {0, 1, 2, 0, 1, 3}},
        {"faces of two corners", 3, 3, 2, {0, 1, 1, 2, 2, 0}},
        {"faces of five corners", 3, 1, 5, {0, 1, 2, 0, 1, 2}},
        {"a negative face count", 3, -1, 3, {0, 1, 2, 0, 1, 2}},
        {"a negative vertex count", -1, 0, 3, {0, 1, 2, 0, 1, 2}},
        {"a vertex count below the corners", 2, 1, 3, {0, 1, 2, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        int16_t list[6];
        std::copy(c.list, c.list + 6, list);
        MODEL m = {c.num_points, c.num_polys, points, normals, list};
        m.poly_size = c.poly_size;
        EXPECT_FALSE(PrepareModel(&m)) << c.what;
        EXPECT_EQ(m.use_first, nullptr) << c.what;
        EXPECT_EQ(m.use_faces, nullptr) << c.what;
    }
    // No faces at all, or no vertices and no faces, is a mesh that draws nothing.
    MODEL empty = {3, 0, points, normals, nullptr};
    EXPECT_TRUE(PrepareModel(&empty));
    ReleaseModel(&empty);
    MODEL nothing = {0, 0, nullptr, nullptr, nullptr};
    EXPECT_TRUE(PrepareModel(&nothing));
    ReleaseModel(&nothing);
}

TEST(Normals, TrianglesTakeTheirThreeCornersAndBigFacesDoNotWrap) {
    const struct {
        int32_t size;
        VECTOR p[4];
        VECTOR normal;
    } cases[] = {
        // Counter-clockwise seen from -z (the viewer's side): the normal points at the viewer.
        {3, {{0, 0, 5}, {0, 10, 5}, {10, 0, 5}, {}}, {0, 0, -4095}},
        {3, {{0, 0, 5}, {10, 0, 5}, {0, 10, 5}, {}}, {0, 0, 4095}},
        {3, {{0, 0, 0}, {0, 0, 7}, {0, 7, 0}, {}}, {-4095, 0, 0}},
        // Sums of squares far past 32 bits: a quad of side 20000 still gets its axis.
        {4, {{-20000, -20000, 0}, {20000, -20000, 0}, {20000, 20000, 0}, {-20000, 20000, 0}}, {0, 0, 4095}},
        {3, {{-20000, 0, -20000}, {20000, 0, -20000}, {0, 0, 20000}, {}}, {0, -4095, 0}},
        {3, {{1, 1, 1}, {2, 2, 2}, {5, 5, 5}, {}}, {0, 0, 0}},  // collinear
    };
    for (const auto& c : cases) {
        VECTOR points[4];
        std::copy(c.p, c.p + 4, points);
        int16_t list[4] = {0, 1, 2, 3};
        VECTOR normal = {9, 9, 9};
        MODEL m = {4, 1, points, &normal, list};
        m.poly_size = c.size;
        Precalculate_normals(&m);
        EXPECT_EQ(normal.vx, c.normal.vx) << c.size << " " << c.p[1].vx;
        EXPECT_EQ(normal.vy, c.normal.vy) << c.size << " " << c.p[1].vx;
        EXPECT_EQ(normal.vz, c.normal.vz) << c.size << " " << c.p[1].vx;
    }
}

// The torus drawn through its own prepared table and through the four-entry use_table: the same
// frames, light, depths and order in every mode.
TEST(DrawModel, PreparedTorusDrawsAsTheFourEntryTable) {
    TorusScene scene;
    TexturePage page;
    BuildBumpOverlay();
    GuardedFrame frame;
    std::vector<uint8_t> want(64000);
    std::mt19937 rng(4545);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    MODEL prepared = Torus;
    ASSERT_TRUE(PrepareModel(&prepared));
    for (int i = 0; i < 64; ++i) {
        const uint8_t mode = uint8_t(i % 8);
        const VECTOR ang = {any(0, 4095), any(0, 4095), any(0, 4095)};
        const VECTOR pos = i % 3 == 0 ? VECTOR{any(-500, 500), any(-300, 300), any(250, 900)} : VECTOR{0, 0, 600};
        light_source = {any(-4095, 4095), any(-4095, 4095), any(-4095, 4095)};
        fillmode = mode;
        frame.clear(0);
        DrawModel(&Torus, &ang, &pos);
        std::memcpy(want.data(), frame.pixels(), 64000);
        const std::vector<FACE_INFO> faces(finfo, finfo + 256);
        const std::vector<int32_t> order(vis_poly_list, vis_poly_list + num_vis_polys);
        const std::vector<VECTOR> vertex_normals(point_normals, point_normals + 256);
        frame.clear(0);
        DrawModel(&prepared, &ang, &pos);
        SCOPED_TRACE(testing::Message() << "case " << i << " mode " << int(mode));
        ASSERT_EQ(std::memcmp(want.data(), frame.pixels(), 64000), 0);
        ASSERT_EQ(std::vector<int32_t>(vis_poly_list, vis_poly_list + num_vis_polys), order);
        for (int f = 0; f < 256; ++f) {
            ASSERT_EQ(finfo[f].light, faces[size_t(f)].light);
            ASSERT_EQ(finfo[f].z, faces[size_t(f)].z);
        }
        for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(point_normals[v].vx, vertex_normals[size_t(v)].vx);
            ASSERT_EQ(point_normals[v].vy, vertex_normals[size_t(v)].vy);
            ASSERT_EQ(point_normals[v].vz, vertex_normals[size_t(v)].vz);
        }
    }
    ReleaseModel(&prepared);
    EXPECT_TRUE(frame.guards_intact());
}

// Triangle and quad meshes of random sizes, far past 512 faces and 256 vertices, turned, lit and
// placed at random (some across the screen's edges, some reaching behind the viewer), in every
// mode: the same frames, light, depths and (where the mode reads them) vertex normals as the
// plain renderer, and the guard bytes intact.
TEST(DrawModel, RandomMeshesMatchThePlainRenderer) {
    TexturePage page;
    BuildBumpOverlay();
    GuardedFrame frame;
    std::vector<uint8_t> want(64000);
    std::mt19937 rng(9001);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int drawn = 0;  // frames with something on them, so that the comparison means something
    for (int round = 0; round < 24; ++round) {
        Mesh m;
        const int32_t points = round < 4 ? any(1, 12) : any(3, 2500);
        const int32_t faces = round < 4 ? any(0, 20) : any(1, 5000);
        const int32_t size = round % 2 ? 3 : 4;
        RandomMesh(m, rng, points, faces, size, round % 5 == 0 ? 2000 : 150);
        ASSERT_TRUE(PrepareModel(&m.model));
        const VertexFaces around = FacesByScan(m.model);
        for (int pose = 0; pose < 8; ++pose) {
            const uint8_t mode = uint8_t(pose);
            const VECTOR ang = {any(0, 4095), any(0, 4095), any(0, 4095)};
            VECTOR pos = {0, 0, 600};
            if (pose % 3 == 1) pos = {any(-700, 700), any(-400, 400), any(200, 1200)};
            if (pose % 4 == 3) pos = {any(-100, 100), any(-100, 100), any(-300, 150)};  // around the viewer
            const VECTOR light = {any(-4095, 4095), any(-4095, 4095), any(-4095, 4095)};
            phong_shade = uint8_t(any(0, 1));
            const uint8_t shade_before = phong_shade;
            frame.clear(0);
            const PlainResult r = PlainDrawModel(m.model, ang, pos, mode, light, around);
            std::memcpy(want.data(), frame.pixels(), 64000);
            const uint8_t shade_after = phong_shade;

            phong_shade = shade_before;
            frame.clear(0);
            fillmode = mode;
            light_source = light;
            DrawModel(&m.model, &ang, &pos);
            SCOPED_TRACE(testing::Message() << "round " << round << " (" << points << " vertices, " << faces
                                            << " faces of " << size << ") mode " << int(mode));
            ASSERT_TRUE(frame.guards_intact());
            ASSERT_EQ(std::memcmp(want.data(), frame.pixels(), 64000), 0);
            drawn += std::count(want.begin(), want.end(), 0) < 63000;
            ASSERT_EQ(phong_shade, shade_after);
            ASSERT_EQ(std::vector<int32_t>(vis_poly_list, vis_poly_list + num_vis_polys), r.order);
            for (int32_t f = 0; f < faces; ++f) {
                ASSERT_EQ(finfo[f].light, r.faces[size_t(f)].light) << f;
                ASSERT_EQ(finfo[f].z, r.faces[size_t(f)].z) << f;
            }
            if (!r.order.empty()) {
                ASSERT_EQ(std::memcmp(&uvinfo, &r.last_uv, size_t(2 * size)), 0);
            }
            // The vertex normals are made for the modes that read them.
            if (mode == 2 || mode == 4 || mode == 6) {
                ASSERT_EQ(std::memcmp(point_normals, r.normals.data(), sizeof(VECTOR) * size_t(points)), 0);
            }
        }
    }
    EXPECT_GT(drawn, 24 * 8 / 2);
}

// A prepared model draws whatever its size; one that is not prepared keeps the four-entry
// table's limits.
TEST(DrawModel, PreparedModelsPastTheFourEntryLimitsAreDrawn) {
    std::mt19937 rng(31);
    GuardedFrame frame;
    Mesh m;
    RandomMesh(m, rng, 1200, 3000, 3, 150);
    fillmode = 0;
    light_source = {0, 0, -4095};
    const VECTOR ang = {100, 200, 300}, pos = {0, 0, 600};
    DrawModel(&m.model, &ang, &pos);  // triangles without their table: nothing
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(frame.pixels()[i], 0);
    ASSERT_TRUE(PrepareModel(&m.model));
    DrawModel(&m.model, &ang, &pos);
    EXPECT_GT(num_vis_polys, 512);
    int lit = 0;
    for (int i = 0; i < 64000; ++i) lit += frame.pixels()[i] != 0;
    EXPECT_GT(lit, 1000);
    EXPECT_TRUE(frame.guards_intact());
}

// The page laid over the box from the side each face turns to most: every face of the cube covers
// the whole page, columns and rows running along the face's own two axes.
TEST(ProjectTexture, EachCubeFaceTakesTheWholePageFromItsSide) {
    MODEL shown{};
    FitModel(&shown, cube, 644);
    ASSERT_NE(shown.uv_list, nullptr);
    for (int32_t f = 0; f < 6; ++f) {
        const VECTOR& n = shown.normals[f];
        // Seen along x the page lies in z and y, along y in x and z, along z in x and y.
        const int across = n.vx != 0 ? 2 : 0, down = n.vy != 0 ? 2 : 1;
        int32_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (int32_t k = 0; k < 4; ++k) {
            const VECTOR& p = shown.points[shown.poly_list[f * 4 + k]];
            const int32_t c[3] = {p.vx, p.vy, p.vz};
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
        }
        for (int32_t k = 0; k < 4; ++k) {
            const VECTOR& p = shown.points[shown.poly_list[f * 4 + k]];
            const int32_t c[3] = {p.vx, p.vy, p.vz};
            EXPECT_EQ(shown.uv_list[(f * 4 + k) * 2], c[across] == lo[across] ? 0 : 255)
                << "face " << f << " corner " << k;
            EXPECT_EQ(shown.uv_list[(f * 4 + k) * 2 + 1], c[down] == lo[down] ? 0 : 255)
                << "face " << f << " corner " << k;
        }
    }
    FreeModel(&shown);
}

// The built-in models as the lit-model scene shows them (fitted copies with projected texture
// coordinates) in every mode, turned at random, some placed across the screen's edges or
// reaching past the viewer: as the plain renderer draws them, nothing outside the frame.
TEST(DrawModel, EveryBuiltInModelInEveryModeAsThePlainRenderer) {
    TexturePage page;
    BuildBumpOverlay();
    GuardedFrame frame;
    std::vector<uint8_t> want(64000);
    std::mt19937 rng(2024);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (const MODEL* mesh : {&cube, &face, &qorm, &duck}) {
        MODEL shown{};
        FitModel(&shown, *mesh, 644);
        ASSERT_NE(shown.use_first, nullptr);
        std::vector<VECTOR> conv(size_t(shown.num_points)), conv_n(size_t(shown.num_polys)), point_n(conv.size());
        conv_points = conv.data(), conv_normals = conv_n.data(), point_normals = point_n.data();
        const VertexFaces around = FacesByScan(shown);
        for (int i = 0; i < 48; ++i) {
            const uint8_t mode = uint8_t(i % 8);
            const VECTOR ang = {any(0, 4095), any(0, 4095), any(0, 4095)};
            VECTOR pos = {0, 0, 2400};
            if (i % 3 == 1) pos = {any(-2500, 2500), any(-1500, 1500), any(1200, 4000)};
            if (i % 6 == 5) pos = {any(-300, 300), any(-300, 300), any(-700, 700)};
            const VECTOR light = {any(-4095, 4095), any(-4095, 4095), any(-4095, 4095)};
            frame.clear(0);
            PlainDrawModel(shown, ang, pos, mode, light, around);
            std::memcpy(want.data(), frame.pixels(), 64000);
            frame.clear(0);
            fillmode = mode;
            light_source = light;
            DrawModel(&shown, &ang, &pos);
            SCOPED_TRACE(testing::Message() << shown.num_polys << " faces, case " << i << " mode " << int(mode));
            ASSERT_TRUE(frame.guards_intact());
            ASSERT_EQ(std::memcmp(want.data(), frame.pixels(), 64000), 0);
        }
        FreeModel(&shown);
    }
    conv_points = conv_normals = point_normals = nullptr;
}
