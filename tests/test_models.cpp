// test_models.cpp — the torus generator, its vertex-to-face table, face normals and the mesh tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "demo/model.h"

namespace {

// Storage for the torus, as the scene's blocks would hold it.
struct TorusBlocks {
    // 16 ring positions of 16 tube positions each, and below them 256 quads of four indices.
    // CreateTorus writes through bare pointers, so neither vector may be resized while they are
    // set.
    std::vector<VECTOR> points = std::vector<VECTOR>(256);
    std::vector<int16_t> polys = std::vector<int16_t>(1024);
    // The torus code finds its storage through these two globals, so a TorusBlocks must exist
    // before CreateTorus is called, and only one at a time.
    TorusBlocks() {
        TorusPoints = points.data();
        TorusPolyList = polys.data();
    }
    // Cleared so that no later test reaches the freed vectors through the globals.
    ~TorusBlocks() {
        TorusPoints = nullptr;
        TorusPolyList = nullptr;
    }
};

bool Same(const VECTOR& a, const VECTOR& b) { return a.vx == b.vx && a.vy == b.vy && a.vz == b.vz; }

}  // namespace

// The expected points lie on a tube of radius 60 around a ring of radius 90, 22.5 degrees a step,
// with fractions cut off. Vertex 1 has y = 60 cos 22.5 = 55.4, kept as 55, and z = -(90 + 60 sin
// 22.5) = -112.96, kept as -112. Sixteen vertices on is the next ring position.
TEST(Torus, FirstVerticesAndRingVertices) {
    TorusBlocks t;
    CreateTorus();
    const struct {
        int index;
        VECTOR v;
    } cases[] = {
        {0, {0, 60, -90}},  {1, {0, 55, -112}},  {2, {0, 42, -132}},
        {3, {0, 22, -145}}, {16, {34, 60, -83}}, {64, {90, 60, 0}},
    };
    for (const auto& c : cases) {
        const VECTOR& p = TorusPoints[c.index];
        EXPECT_TRUE(Same(p, c.v)) << "vertex " << c.index << " is (" << p.vx << ", " << p.vy << ", " << p.vz << ")";
    }
    // No point may lie further out than 90 + 60 = 150 in x and z, or than the tube's radius of 60
    // in y.
    for (int i = 0; i < 256; ++i) {
        EXPECT_LE(std::abs(TorusPoints[i].vx), 150) << i;
        EXPECT_LE(std::abs(TorusPoints[i].vy), 60) << i;
        EXPECT_LE(std::abs(TorusPoints[i].vz), 150) << i;
    }
}

TEST(Torus, QuadsSpanNeighbouringRingAndTubePositionsAndClose) {
    TorusBlocks t;
    CreateTorus();
    // Written out by hand as a check on the formula below: quad 15 closes the tube, going back
    // from tube position 15 to 0, and quad 255 closes both the tube and the ring.
    const struct {
        int quad;
        int16_t idx[4];
    } cases[] = {{0, {0, 16, 17, 1}}, {15, {15, 31, 16, 0}}, {255, {255, 15, 0, 240}}};
    for (const auto& c : cases)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(TorusPolyList[c.quad * 4 + k], c.idx[k]) << "quad " << c.quad;
    // Every quad, ring position 15 to 0 and tube position 15 to 0 included.
    for (int ring = 0; ring < 16; ++ring)
        for (int tube = 0; tube < 16; ++tube) {
            const int16_t* q = TorusPolyList + (ring * 16 + tube) * 4;
            // The remainder takes position 15 on to 0, so the last quads join the first vertices
            // and leave no seam.
            const int n = (ring + 1) % 16, m = (tube + 1) % 16;
            EXPECT_EQ(q[0], ring * 16 + tube);
            EXPECT_EQ(q[1], n * 16 + tube);
            EXPECT_EQ(q[2], n * 16 + m);
            EXPECT_EQ(q[3], ring * 16 + m);
        }
}

// Vertex p has its four faces at use_table[p * 4]. Vertex 0 sits where ring and tube both close,
// so its faces are 0, 15, 240 and 255; vertex 17, at ring 1 and tube 1, has the plain case 0, 1,
// 16 and 17.
TEST(Torus, UseTableHoldsTheFourFacesOfEveryVertexAscending) {
    TorusBlocks t;
    CreateTorus();
    const int16_t v0[4] = {0, 15, 240, 255}, v17[4] = {0, 1, 16, 17};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(use_table[0 * 4 + k], v0[k]);
        EXPECT_EQ(use_table[17 * 4 + k], v17[k]);
    }
    // Recomputed from the face list: the faces that hold each vertex, in face order.
    for (int p = 0; p < 256; ++p) {
        std::vector<int16_t> faces;
        for (int f = 0; f < 256; ++f)
            if (std::count(TorusPolyList + f * 4, TorusPolyList + f * 4 + 4, p)) faces.push_back(int16_t(f));
        // Must hold before the loop below reads faces[0] to faces[3].
        ASSERT_EQ(faces.size(), 4u) << p;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(use_table[p * 4 + k], faces[k]) << "vertex " << p;
    }
}

TEST(Torus, CreatedTwiceGivesIdenticalTables) {
    TorusBlocks t;
    CreateTorus();
    // Copies, since the second call writes into the same storage.
    const std::vector<VECTOR> points = t.points;
    const std::vector<int16_t> polys = t.polys;
    const std::vector<int16_t> uses(use_table, use_table + 1024);
    // Overwritten with a wrong value so that the second call has to fill the whole table again;
    // entries left over from the first call would not be noticed otherwise.
    std::fill(use_table, use_table + 1024, int16_t(7));
    CreateTorus();
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(Same(points[i], t.points[i])) << i;
    EXPECT_EQ(polys, t.polys);
    EXPECT_EQ(uses, std::vector<int16_t>(use_table, use_table + 1024));
}

TEST(Normals, CubeFacesGiveAxisNormalsOfLength4095) {
    std::vector<VECTOR> normals(6);
    // A copy of the record with normals of its own. Writing into the cube's own table would break
    // the Records test, which expects it to be all zero.
    MODEL m = cube;
    m.normals = normals.data();
    Precalculate_normals(&m);
    // The faces differ in size, 80 by 40 for the first and 40 by 140 for the third, yet the
    // normals have one length. Face 0 has its corners at z = 70 and so points along +z.
    const VECTOR expected[6] = {{0, 0, 4095}, {0, 0, -4095}, {-4095, 0, 0}, {4095, 0, 0}, {0, -4095, 0}, {0, 4095, 0}};
    for (int f = 0; f < 6; ++f)
        EXPECT_TRUE(Same(normals[f], expected[f]))
            << "face " << f << " (" << normals[f].vx << ", " << normals[f].vy << ", " << normals[f].vz << ")";
}

TEST(Normals, TorusNormalsPointOutOfTheTube) {
    TorusBlocks t;
    CreateTorus();
    std::vector<VECTOR> normals(256);
    // The record needs its three arrays set before the normals can be worked out; the counts it
    // holds already.
    Torus.points = TorusPoints;
    Torus.poly_list = TorusPolyList;
    Torus.normals = normals.data();
    Precalculate_normals(&Torus);
    for (int f = 0; f < 256; ++f) {
        double c[3] = {0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const VECTOR& p = TorusPoints[TorusPolyList[f * 4 + k]];
            c[0] += p.vx / 4.0, c[1] += p.vy / 4.0, c[2] += p.vz / 4.0;
        }
        // From the tube's centre line (radius 90 in the x-z plane) to the face's centre.
        const double r = std::hypot(c[0], c[2]);
        // Takes away the nearest point of the centre line, which leaves the way out of the tube: a
        // centre at (120, 0, 0) has r = 120 and gives (30, 0, 0). The tube is thinner than the
        // ring's radius, so r stays well above zero.
        const double out[3] = {c[0] - 90 * c[0] / r, c[1], c[2] - 90 * c[2] / r};
        const VECTOR& n = normals[f];
        // Only the sign counts: a positive product means that the normal points to the outer side,
        // so a quad wound the wrong way fails.
        EXPECT_GT(n.vx * out[0] + n.vy * out[1] + n.vz * out[2], 0) << f;
        // The root is truncated, so a short cross product gives a normal a little over 4095.
        EXPECT_NEAR(std::sqrt(double(n.vx) * n.vx + double(n.vy) * n.vy + double(n.vz) * n.vz), 4095, 16) << f;
    }
}

// Corners on one line have a cross product of zero, and so no length to divide by. The result must
// be a zero normal.
TEST(Normals, CollinearCornersGiveAZeroNormal) {
    VECTOR points[4] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    int16_t list[4] = {0, 1, 2, 3};
    // Starts away from zero, so the check fails if the normal is never written.
    VECTOR normal = {9, 9, 9};
    MODEL m = {4, 1, points, &normal, list};
    Precalculate_normals(&m);
    EXPECT_TRUE(Same(normal, {0, 0, 0}));
}

// Only the counts of the torus are checked, because its arrays are set at run time; the other four
// records must point at their tables.
TEST(Records, CountsAndTablesOfTheFiveModels) {
    EXPECT_EQ(Torus.num_points, 256);
    EXPECT_EQ(Torus.num_polys, 256);
    const struct {
        const MODEL& m;
        int points, polys;
        const void *verts, *list;
    } cases[] = {
        {face, 410, 718, facevert, facefaces},
        {qorm, 674, 1340, qormvert, qormfaces},
        {duck, 270, 516, duckvert, duckfaces},
        {cube, 8, 6, cube_points, cube_point_list},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.m.num_points, c.points);
        EXPECT_EQ(c.m.num_polys, c.polys);
        // Compares addresses, not contents: the record has to use the table itself.
        EXPECT_EQ(static_cast<const void*>(c.m.points), c.verts);
        EXPECT_EQ(static_cast<const void*>(c.m.poly_list), c.list);
    }
    const VECTOR corners[8] = {{-40, -20, 70},  {40, -20, 70},  {40, 20, 70},  {-40, 20, 70},
                               {-40, -20, -70}, {40, -20, -70}, {40, 20, -70}, {-40, 20, -70}};
    const int16_t quads[24] = {0, 1, 2, 3, 7, 6, 5, 4, 3, 7, 4, 0, 1, 5, 6, 2, 4, 5, 1, 0, 6, 7, 3, 2};
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(Same(cube_points[i], corners[i])) << i;
        // Holds only as long as no other test writes normals into the cube's own table.
        EXPECT_TRUE(Same(cube_normals[i], {0, 0, 0})) << i;
    }
    for (int i = 0; i < 24; ++i) EXPECT_EQ(cube_point_list[i], quads[i]) << i;
}

TEST(Meshes, CountsRangesFirstRowsAndUse) {
    const struct {
        const char* name;
        const VECTOR* verts;
        int nverts;
        const int16_t* faces;
        int nfaces;
        VECTOR lo, hi;
        std::vector<VECTOR> first_verts;
        std::vector<int16_t> first_faces;
        // Vertices that no face names; the duck has two of them.
        std::set<int> unused;
        // How many different positions the vertices take, or -1 to leave it unchecked. The first
        // three rows of qorm are one and the same point, and its 674 vertices share 348 positions.
        int distinct;
    } cases[] = {
        {"face",
         facevert,
         410,
         facefaces,
         718,
         {-54, -39, -83},
         {53, 29, 87},
         {{-13, 5, 18}, {-14, -1, 14}, {-15, 5, 15}},
         {2, 1, 0, 3, 1, 2, 6, 5, 4},
         {},
         -1},
        {"qorm",
         qormvert,
         674,
         qormfaces,
         1340,
         {-25, -3, -7},
         {25, 4, 7},
         {{-25, -3, -6}, {-25, -3, -6}, {-25, -3, -6}},
         {7, 60, 59, 7, 59, 58, 7, 58, 57},
         {},
         348},
        {"duck",
         duckvert,
         270,
         duckfaces,
         516,
         {-36, -75, -44},
         {36, 75, 45},
         {{8, -28, -44}, {11, -23, -44}, {13, -18, -44}},
         {0, 10, 9, 0, 1, 10, 1, 11, 10},
         {68, 69},
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the first vertex and not from zero, which would count as a bound even for a
        // mesh that lies wholly to one side of it.
        VECTOR lo = c.verts[0], hi = c.verts[0];
        std::set<std::tuple<int, int, int>> positions;
        for (int i = 0; i < c.nverts; ++i) {
            const VECTOR& v = c.verts[i];
            lo = {std::min(lo.vx, v.vx), std::min(lo.vy, v.vy), std::min(lo.vz, v.vz)};
            hi = {std::max(hi.vx, v.vx), std::max(hi.vy, v.vy), std::max(hi.vz, v.vz)};
            positions.insert({v.vx, v.vy, v.vz});
        }
        EXPECT_TRUE(Same(lo, c.lo)) << lo.vx << " " << lo.vy << " " << lo.vz;
        EXPECT_TRUE(Same(hi, c.hi)) << hi.vx << " " << hi.vy << " " << hi.vz;
        if (c.distinct >= 0) {
            EXPECT_EQ(int(positions.size()), c.distinct);
        }
        for (size_t i = 0; i < c.first_verts.size(); ++i) EXPECT_TRUE(Same(c.verts[i], c.first_verts[i])) << i;
        for (size_t i = 0; i < c.first_faces.size(); ++i) EXPECT_EQ(c.faces[i], c.first_faces[i]) << i;

        std::vector<int> uses(size_t(c.nverts));
        for (int i = 0; i < c.nfaces * 3; ++i) {
            // Both checks stop the test before the index is used as a subscript of uses.
            ASSERT_GE(c.faces[i], 0);
            ASSERT_LT(c.faces[i], c.nverts);
            uses[size_t(c.faces[i])]++;
        }
        // Works both ways: a vertex that falls out of use fails, and so does a listed one that
        // comes into use.
        for (int v = 0; v < c.nverts; ++v) EXPECT_EQ(uses[size_t(v)] == 0, c.unused.count(v) == 1) << "vertex " << v;
    }
}

// Every edge is met at most once in each direction: the triangles are wound alike, and no
// triangle repeats a vertex.
TEST(Meshes, TrianglesAreWoundConsistently) {
    const struct {
        const char* name;
        const int16_t* faces;
        int nfaces;
    } cases[] = {{"face", facefaces, 718}, {"qorm", qormfaces, 1340}, {"duck", duckfaces, 516}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts each edge by its direction, so 1-2 and 2-1 are separate keys.
        std::map<std::pair<int, int>, int> edges;
        for (int f = 0; f < c.nfaces; ++f) {
            const int16_t* t = c.faces + f * 3;
            EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) << f;
            // The remainder closes the triangle: 2, 1, 0 gives the edges 2-1, 1-0 and 0-2.
            for (int e = 0; e < 3; ++e) edges[{t[e], t[(e + 1) % 3]}]++;
        }
        // Two neighbours wound alike run along their shared edge in opposite directions, one count
        // for each. If one were turned over, both would run the same way and the count would be 2.
        // An edge with a triangle on one side only passes.
        for (const auto& [edge, n] : edges) EXPECT_EQ(n, 1) << edge.first << "-" << edge.second;
    }
}
