// test_fills.cpp — what every reference fill must do, one case per fill kind: its edge routine's
// walk in closed form records what the plain step-by-step walk records, random polygons on and
// far off the screen, and wholly on it (also in the fast fills' SSE2 forms), agree pixel for pixel
// with the unclipped model, and corners anywhere in 32 bits write nothing outside the frame.
#include <gtest/gtest.h>

#include <ostream>

#include "engine/fastpoly/quadfill.h"
#include "support/poly_check.h"
#include "support/poly_frame.h"
#include "support/poly_model.h"
#include "support/poly_runs.h"

namespace {

struct RandomFills {
    int32_t corners;  // 0: no such run
    uint32_t seed;
    int32_t trials;
    int32_t zmax;
};

struct FillCase {
    const char* name;
    FillKind kind;
    uint32_t edge_seed;
    int32_t edges;
    RandomFills fills[2];
    uint32_t triangle_seed;  // 0: the fill has no triangle form drawn by the quad rules
    uint32_t far_seed;
    int32_t far_polygons;
};

const FillCase fill_cases[] = {
    {"flat", FillKind::Flat, 5, 4000, {{4, 11, 3000, 1500}, {}}, 0, 3, 1000000},
    // Triangles too: PolyG3, PolyFT3, PolyGT3.
    {"gouraud", FillKind::Gouraud, 21, 3000, {{4, 22, 3000, 1500}, {3, 23, 3000, 1500}}, 0, 24, 400000},
    {"texture", FillKind::Texture, 31, 3000, {{4, 32, 3000, 1500}, {3, 34, 3000, 1500}}, 35, 33, 200000},
    {"bump", FillKind::GouraudTexture, 41, 3000, {{4, 42, 3000, 1500}, {3, 44, 3000, 1500}}, 45, 43, 200000},
    // Depths at and beyond 2000 as well: zero and negative weights.
    {"perspective", FillKind::Perspective, 51, 3000, {{4, 52, 3000, 1500}, {4, 53, 2000, 4000}}, 0, 54, 200000},
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class ReferenceFill : public testing::TestWithParam<FillCase> {};

TEST_P(ReferenceFill, EdgeWalkInClosedFormMatchesThePlainWalk) {
    EXPECT_EQ(EdgesAgreeWithModel(GetParam().kind, GetParam().edge_seed, GetParam().edges), "");
}

TEST_P(ReferenceFill, OffScreenMatchesTheUnclippedModel) {
    for (const RandomFills& r : GetParam().fills) {
        if (r.corners == 0) continue;
        EXPECT_EQ(RandomFillsAgree(GetParam().kind, r.corners, r.seed, r.trials, r.zmax), "") << r.seed;
    }
}

TEST_P(ReferenceFill, OnScreenMatchesTheModel) {
    for (const RandomFills& r : GetParam().fills) {
        if (r.corners == 0) continue;
        EXPECT_EQ(ScreenFillsAgree(GetParam().kind, r.corners, r.seed + 100, 4000), "") << r.seed + 100;
    }
}

#if QUAD_LANES
// The fast fills' SSE2 forms, which the case above does not run where the processor has AVX2.
TEST_P(ReferenceFill, OnScreenInSse2MatchesTheModel) {
    quadfill::use_avx2 = false;
    for (const RandomFills& r : GetParam().fills) {
        if (r.corners == 0) continue;
        EXPECT_EQ(ScreenFillsAgree(GetParam().kind, r.corners, r.seed + 200, 4000), "") << r.seed + 200;
    }
}
#endif

TEST_P(ReferenceFill, FarCornersWriteOnlyTheFrame) {
    TexturePage page;  // the textured kinds read it
    EXPECT_TRUE(FarCornersStayInFrame(GetParam().kind, GetParam().far_seed, GetParam().far_polygons));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ReferenceFill, testing::ValuesIn(fill_cases),
                         [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// The textured triangles PolyFT3 and PolyGT3 draw what their quads with a repeated corner draw.
TEST(ReferenceFillTriangles, FollowTheQuadRules) {
    for (const FillCase& c : fill_cases) {
        if (c.triangle_seed == 0) continue;
        EXPECT_EQ(TrianglesFillAsQuads(c.kind, c.triangle_seed, 3000), "") << c.name;
    }
}

}  // namespace
