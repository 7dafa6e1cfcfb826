// test_render_options.cpp — the renderer's options beyond the original: the perspective fill in
// the texture mode, measured against the texture coordinates a true projection gives, and the
// depth test, against the nearer of two faces that cross; neither changes anything else, and
// neither writes outside the frame whatever the mesh and pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "demo/bump.h"
#include "demo/meshfit.h"
#include "demo/model.h"
#include "engine/system/system.h"
#include "support/poly_frame.h"

namespace {

// A prepared triangle model of the given corners and texture coordinates (u, v a corner), with
// the renderer's per-vertex storage pointed at room of its own.
struct Triangles {
    MODEL model{};
    std::vector<VECTOR> conv, conv_n, point_n;
    Triangles(const std::vector<VECTOR>& points, const std::vector<uint8_t>& uv) {
        const int32_t faces = int32_t(points.size() / 3);
        AllocModel(&model, int32_t(points.size()), faces, 3, !uv.empty());
        for (size_t i = 0; i < points.size(); ++i) model.points[i] = points[i], model.poly_list[i] = int16_t(i);
        if (!uv.empty()) std::memcpy(model.uv_list, uv.data(), uv.size());
        Precalculate_normals(&model);
        EXPECT_TRUE(PrepareModel(&model));
        conv.resize(points.size()), conv_n.resize(size_t(faces)), point_n.resize(points.size());
        conv_points = conv.data(), conv_normals = conv_n.data(), point_normals = point_n.data();
    }
    ~Triangles() {
        FreeModel(&model);
        conv_points = conv_normals = point_normals = nullptr;
    }
};

// The options as a test sets them, put back after it.
struct Options {
    Options(bool perspective, bool depth) { perspective_fill = perspective, depth_test = depth; }
    ~Options() { perspective_fill = depth_test = false; }
};

// A page whose every texel is its column: a pixel of the texture mode shows the u it was given.
struct ColumnPage : TexturePage {
    ColumnPage() {
        for (int32_t v = 0; v < 256; ++v)
            for (int32_t u = 0; u < 256; ++u) at(u, v) = uint8_t(u);
        t_page_version++;
    }
};

// The screen barycentric weights of pixel (x, y) in the triangle of drawn corners a, b, c.
bool Weights(const VECTOR& a, const VECTOR& b, const VECTOR& c, double x, double y, double* w) {
    const double det = double(b.vx - a.vx) * (c.vy - a.vy) - double(c.vx - a.vx) * (b.vy - a.vy);
    if (det == 0) return false;
    w[1] = ((x - a.vx) * (c.vy - a.vy) - (c.vx - a.vx) * (y - a.vy)) / det;
    w[2] = ((b.vx - a.vx) * (y - a.vy) - (x - a.vx) * (b.vy - a.vy)) / det;
    w[0] = 1 - w[1] - w[2];
    return true;
}

const VECTOR kPos = {0, 0, 1500};
const VECTOR kAng = {0, 0, 0};

// A triangle leaning far back, all of it on the screen: its near corners 900 from the viewer,
// its far one 2400.
const std::vector<VECTOR> kLeaning = {{-350, 200, -600}, {350, 200, -600}, {0, -350, 900}};
const std::vector<uint8_t> kLeaningUv = {0, 0, 255, 0, 128, 255};

}  // namespace

// Across the leaning triangle the perspective fill shows the texture column a true projection
// gives (the column weighted by inverse depth), within a texel on average; the affine fill is
// several columns off over much of it. Outside the triangle the two frames are the same.
TEST(PerspectiveFill, FollowsTheTrueProjectionWhereTheAffineFillDoesNot) {
    ColumnPage page;
    GuardedFrame affine_frame, frame;
    Triangles t(kLeaning, kLeaningUv);
    fillmode = 3;
    light_source = {0, 0, -4095};
    affine_frame.select();
    affine_frame.clear(0);
    {
        Options off(false, false);
        DrawModel(&t.model, &kAng, &kPos);
    }
    ASSERT_EQ(num_vis_polys, 1) << "the triangle faces the viewer";
    frame.select();
    frame.clear(0);
    {
        Options on(true, false);
        DrawModel(&t.model, &kAng, &kPos);
    }
    EXPECT_TRUE(frame.guards_intact());
    const VECTOR* c = t.conv.data();
    double error = 0, affine_error = 0, worst = 0;
    int32_t inside = 0;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x) {
            double w[3];
            ASSERT_TRUE(Weights(c[0], c[1], c[2], x, y, w));
            if (std::min({w[0], w[1], w[2]}) < -0.05) {
                EXPECT_EQ(frame.at(x, y), affine_frame.at(x, y)) << x << "," << y;
                continue;
            }
            if (std::min({w[0], w[1], w[2]}) < 0.03) continue;  // the edges' own rounding
            double num = 0, den = 0;
            for (int k = 0; k < 3; ++k) num += w[k] * kLeaningUv[k * 2] / c[k].vz, den += w[k] / c[k].vz;
            const double u = num / den;
            error += std::abs(frame.at(x, y) - u), affine_error += std::abs(affine_frame.at(x, y) - u);
            worst = std::max(worst, std::abs(frame.at(x, y) - u));
            ++inside;
        }
    ASSERT_GT(inside, 5000);
    EXPECT_LT(error / inside, 1.0);
    EXPECT_LT(worst, 3.0);
    EXPECT_GT(affine_error / inside, 4.0) << "the triangle leans too little for the test to mean anything";
}

// Only the texture mode has a perspective fill: every other mode draws as it does without.
TEST(PerspectiveFill, ChangesNoOtherMode) {
    ColumnPage page;
    BuildBumpOverlay();
    GuardedFrame frame;
    std::vector<uint8_t> want(64000);
    Triangles t(kLeaning, kLeaningUv);
    light_source = {1000, -2000, -3000};
    for (uint8_t mode : {0, 1, 2, 4, 5, 6}) {
        fillmode = mode;
        frame.clear(0);
        DrawModel(&t.model, &kAng, &kPos);
        std::memcpy(want.data(), frame.pixels(), 64000);
        frame.clear(0);
        {
            Options on(true, false);
            DrawModel(&t.model, &kAng, &kPos);
        }
        EXPECT_EQ(std::memcmp(want.data(), frame.pixels(), 64000), 0) << "mode " << int(mode);
    }
}

// Two triangles that cross halfway down: the depth sort draws one over the other where they
// overlap, wrongly on one side of the crossing; with the depth test each pixel shows the nearer.
TEST(DepthTest, ShowsTheNearerOfTwoCrossingFaces) {
    ColumnPage page;
    GuardedFrame frame;
    // One upright, one leaning through it, both on the screen; texture columns 50 and 200 throughout.
    Triangles t({{-350, -250, 0}, {0, 250, 0}, {350, -250, 0}, {-350, -250, -500}, {0, 250, 500}, {350, -250, -500}},
                {50, 0, 50, 0, 50, 0, 200, 0, 200, 0, 200, 0});
    fillmode = 3;
    light_source = {0, 0, -4095};
    auto mistakes = [&](bool depth, int32_t* overlap) {
        Options options(false, depth);
        frame.clear(0);
        DrawModel(&t.model, &kAng, &kPos);
        EXPECT_TRUE(frame.guards_intact());
        EXPECT_EQ(num_vis_polys, 2);
        const VECTOR* c = t.conv.data();
        int32_t wrong = 0;
        *overlap = 0;
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 320; ++x) {
                double a[3], b[3];
                if (!Weights(c[0], c[1], c[2], x, y, a) || !Weights(c[3], c[4], c[5], x, y, b)) continue;
                if (std::min({a[0], a[1], a[2]}) < 0.03 || std::min({b[0], b[1], b[2]}) < 0.03) continue;
                double near_a = 0, near_b = 0;
                for (int k = 0; k < 3; ++k) near_a += a[k] / c[k].vz, near_b += b[k] / c[k + 3].vz;
                if (std::abs(near_a - near_b) < 2e-6) continue;  // the crossing's own pixels
                ++*overlap;
                wrong += frame.at(x, y) != (near_a > near_b ? 50 : 200);
            }
        return wrong;
    };
    int32_t overlap = 0;
    const int32_t sorted = mistakes(false, &overlap);
    ASSERT_GT(overlap, 2000);
    EXPECT_GT(sorted, overlap / 8) << "the sort alone should get a side of the crossing wrong";
    EXPECT_EQ(mistakes(true, &overlap), 0);
}

// Random meshes, every mode, both options, poses in front of the viewer, across the screen's
// edges and around the viewer: nothing is written outside the frame (and, under the address
// sanitizer, outside any buffer).
TEST(RenderOptions, RandomMeshesWriteNothingOutsideTheFrame) {
    TexturePage page;
    BuildBumpOverlay();
    GuardedFrame frame;
    std::mt19937 rng(3405);
    auto any = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    Options on(true, true);
    for (int32_t round = 0; round < 24; ++round) {
        const int32_t faces = any(1, 600), half = round % 4 == 0 ? 3000 : 400;
        std::vector<VECTOR> points;
        std::vector<uint8_t> uv;
        for (int32_t i = 0; i < faces * 3; ++i) {
            points.push_back({any(-half, half), any(-half, half), any(-half, half)});
            uv.push_back(uint8_t(any(0, 255))), uv.push_back(uint8_t(any(0, 255)));
        }
        Triangles t(points, round % 3 == 0 ? std::vector<uint8_t>() : uv);
        for (int32_t pose = 0; pose < 7; ++pose) {
            const VECTOR ang = {any(0, 4095), any(0, 4095), any(0, 4095)};
            VECTOR pos = {0, 0, 2400};
            if (pose % 3 == 1) pos = {any(-1800, 1800), any(-900, 900), any(300, 2000)};
            if (pose % 3 == 2) pos = {any(-100, 100), any(-100, 100), any(-300, 200)};
            fillmode = uint8_t(pose);
            light_source = {any(-4095, 4095), any(-4095, 4095), any(-4095, 4095)};
            frame.clear(0);
            DrawModel(&t.model, &ang, &pos);
            ASSERT_TRUE(frame.guards_intact()) << "round " << round << " pose " << pose;
        }
    }
}
