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

// Quads on the screen's borders and around the fast fills' limits of rows, one kind after another,
// in the SSE2 and AVX2 forms: one row, no area, a level line, three rows (the most the AVX2 form
// opens row by row) at the top left and at the bottom right, four rows, seven (past the SSE2 form's
// row-by-row limit), a sliver, a triangle of two rows and two rows across the whole screen.
TEST(ReferenceFillLimits, FewRowsAndBordersMatchTheModel) {
    struct Quad {
        int32_t x[4], y[4];
    };
    const Quad quads[] = {
        {{10, 30, 30, 10}, {50, 50, 51, 51}},         {{100, 100, 100, 100}, {100, 100, 100, 100}},
        {{5, 90, 90, 5}, {60, 60, 60, 60}},           {{0, 40, 38, 2}, {0, 1, 3, 2}},
        {{280, 319, 319, 285}, {197, 198, 200, 200}}, {{100, 140, 138, 101}, {20, 21, 24, 23}},
        {{50, 90, 85, 52}, {150, 151, 157, 156}},     {{160, 161, 162, 161}, {10, 10, 13, 13}},
        {{200, 230, 215, 215}, {120, 121, 122, 122}}, {{0, 319, 319, 0}, {100, 101, 102, 101}},
    };
    const FillKind kinds[] = {FillKind::Flat, FillKind::Gouraud, FillKind::Texture, FillKind::GouraudTexture,
                              FillKind::Perspective};
    TexturePage page;
    GuardedFrame frame;
    frame.select();
#if QUAD_LANES
    const bool avx2 = quadfill::use_avx2;
    for (const bool use : {false, true}) {
        if (use && !avx2) continue;
        quadfill::use_avx2 = use;
#else
    for (const bool use : {false}) {
#endif
        for (const Quad& q : quads) {
            ModelCorner c[4];
            for (int32_t k = 0; k < 4; k++)
                c[k] = ModelCorner{
                    q.x[k], q.y[k], 300 + 200 * k, uint8_t(40 + 50 * k), uint8_t(10 + 60 * k), uint8_t(200 - 45 * k)};
            for (const FillKind kind : kinds)
                EXPECT_EQ(FillAgreesWithModel(kind, c, 4, page.page.data()), "")
                    << "kind " << int(kind) << (use ? ", AVX2" : "");
        }
    }
#if QUAD_LANES
    quadfill::use_avx2 = avx2;
#endif
    EXPECT_TRUE(frame.guards_intact());
}

}  // namespace
