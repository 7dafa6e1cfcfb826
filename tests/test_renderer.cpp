// test_renderer.cpp — the model renderer: light levels, colours, texture coordinates, the screen
// test, the fill modes, and whole torus frames against the plain renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "demo/bump.h"
#include "demo/model.h"
#include "engine/math/math.h"
#include "engine/poly/poly.h"
#include "engine/system/system.h"
#include "support/model_plain.h"
#include "support/poly_frame.h"

namespace {

// Quads on the same four vertices, one normal each. With no rotation and the model at
// depth 384 a vertex (x, y, 0) lands on column x + 160, row y + 100.
struct Plate {
    std::vector<VECTOR> points, normals, conv, conv_n, point_n;
    std::vector<int16_t> list;
    MODEL model{};
    Plate(int faces, const VECTOR& normal)
        : points{{-60, -40, 0}, {60, -40, 0}, {60, 40, 0}, {-60, 40, 0}},
          normals(size_t(faces), normal),
          conv(4),
          conv_n(size_t(faces)),
          point_n(4) {
        for (int f = 0; f < faces; ++f)
            for (int16_t k = 0; k < 4; ++k) list.push_back(k);
        model = {4, faces, points.data(), normals.data(), list.data()};
        conv_points = conv.data();
        conv_normals = conv_n.data();
        point_normals = point_n.data();
        // Every corner takes its light and normal from the first four faces (face 0 when
        // there is only one).
        for (int v = 0; v < 4; ++v)
            for (int k = 0; k < 4; ++k) use_table[v * 4 + k] = int16_t(faces >= 4 ? k : 0);
    }
    // Puts the corners at the given screen positions.
    void corners(const int32_t (&xy)[4][2]) {
        for (int k = 0; k < 4; ++k) points[size_t(k)] = {xy[k][0] - 160, xy[k][1] - 100, 0};
    }
    void draw(uint8_t mode) {
        fillmode = mode;
        const VECTOR ang = {0, 0, 0}, pos = {0, 0, 384};
        DrawModel(&model, &ang, &pos);
    }
};

bool Blank(const GuardedFrame& frame) {
    for (int i = 0; i < 64000; ++i)
        if (frame.pixels()[i] != 0) return false;
    return true;
}

}  // namespace

TEST(DrawModel, LightLevelsFromTheLightSource) {
    const struct {
        VECTOR normal, light;
        int16_t level;
        bool visible;
    } cases[] = {
        {{0, 0, -4095}, {0, 0, 4095}, 0, true},     // light behind: visible, unlit
        {{0, 0, -4095}, {0, 0, -4095}, 273, true},  // facing the light head on
        {{0, 0, -4095}, {0, 0, -4097}, 273, true},  // the scene's first turned light
        {{0, -2896, -2896}, {0, 0, -4095}, 193, true},
        {{4095, 0, 0}, {4095, 0, 0}, 273, false},  // edge-on: lit, not visible
        {{0, 0, 4095}, {0, 0, 4095}, 273, false},  // turned away, lit from behind
        {{0, 0, -1}, {0, 0, -4095}, 0, true},
    };
    for (const auto& c : cases) {
        Plate plate(1, c.normal);
        GuardedFrame frame;
        light_source = c.light;
        plate.draw(0);
        EXPECT_EQ(finfo[0].light, c.level) << c.normal.vx << " " << c.normal.vy << " " << c.normal.vz;
        EXPECT_EQ(finfo[0].z, 384);
        EXPECT_EQ(num_vis_polys, c.visible ? 1 : 0);
    }
}

TEST(DrawModel, FlatColourIsTheLightRaisedToOneAndCutAt250) {
    const struct {
        VECTOR light;
        uint8_t colour;
    } cases[] = {{{0, 0, 4095}, 1}, {{0, 0, -4095}, 250}, {{0, -3000, -2787}, 185}};
    for (const auto& c : cases) {
        Plate plate(1, {0, 0, -4095});
        GuardedFrame frame;
        light_source = c.light;
        plate.draw(0);
        EXPECT_EQ(frame.at(160, 100), c.colour);
        EXPECT_EQ(frame.at(99, 100), 0);
        EXPECT_TRUE(frame.guards_intact());
    }
}

TEST(DrawModel, VertexLevelIsTheMeanOfFourFacesCutAt240) {
    // Four faces of light 273 round every vertex: Gouraud corners of 240.
    Plate plate(4, {0, 0, -4095});
    GuardedFrame frame;
    light_source = {0, 0, -4095};
    plate.draw(1);
    EXPECT_EQ(frame.at(160, 100), 240);
    EXPECT_EQ(frame.at(110, 70), 240);

    // Mean of 273, 273, 0, 0 is 136.
    plate.normals[2] = plate.normals[3] = {0, 0, 4095};
    frame.clear(0);
    plate.draw(1);
    EXPECT_EQ(frame.at(160, 100), 136);
}

// The vertex pass reads the faces use_table names. Naming one past the model's faces reads
// whatever conv_normals and finfo hold there, as the plain pass does; and every vertex normal
// and level is the mean toward zero, negative sums included.
TEST(DrawModel, VertexMeansOfTheFacesUseTableNames) {
    Plate plate(4, {0, 0, -4095});
    plate.normals = {{-5, 6, -4095}, {-6, 7, -4094}, {-7, -9, -4093}, {1, 1, 4095}};
    plate.conv_n.resize(8, {0, 0, 0});
    conv_normals = plate.conv_n.data();
    GuardedFrame frame;
    light_source = {0, 0, -4095};
    const int16_t faces[4][4] = {{0, 1, 2, 3}, {0, 0, 1, 2}, {3, 3, 3, 2}, {0, 1, 2, 3}};
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 4; ++k) use_table[v * 4 + k] = faces[v][k];
    plate.draw(2);  // a mode that reads the vertex normals
    // Face lights: 273 for the first three, 0 for the one turned away.
    const VECTOR want[3] = {{(-5 - 6 - 7 + 1) / 4, (6 + 7 - 9 + 1) / 4, (-4095 - 4094 - 4093 + 4095) / 4},
                            {(-5 - 5 - 6 - 7) / 4, (6 + 6 + 7 - 9) / 4, (-4095 - 4095 - 4094 - 4093) / 4},
                            {(1 + 1 + 1 - 7) / 4, (1 + 1 + 1 - 9) / 4, (4095 * 3 - 4093) / 4}};
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(point_normals[v].vx, want[v].vx) << v;
        EXPECT_EQ(point_normals[v].vy, want[v].vy) << v;
        EXPECT_EQ(point_normals[v].vz, want[v].vz) << v;
    }
    // Vertex 3 names faces 5, 6 and 7 of four: their stale entries count.
    plate.conv_n[5] = {400, -800, 1200};
    plate.conv_n[6] = {-4, 8, -12};
    plate.conv_n[7] = {0, 0, 3};
    finfo[5].light = 100, finfo[6].light = 50, finfo[7].light = 7;
    use_table[13] = 5, use_table[14] = 6, use_table[15] = 7;
    plate.draw(2);
    EXPECT_EQ(point_normals[3].vx, (-5 + 400 - 4 + 0) / 4);
    EXPECT_EQ(point_normals[3].vy, (6 - 800 + 8 + 0) / 4);
    EXPECT_EQ(point_normals[3].vz, (-4095 + 1200 - 12 + 3) / 4);
    frame.clear(0);
    plate.draw(1);
    // The corner at vertex 3 (column 100, row 140) has level (273 + 100 + 50 + 7) / 4 = 107.
    EXPECT_EQ(frame.at(101, 139), 107);
}

TEST(DrawModel, FaceTiledCoordinates) {
    const struct {
        int face;
        UVINFO uv;
    } cases[] = {
        {0, {0, 0, 32, 0, 32, 16, 0, 16}},    {15, {0, 240, 32, 240, 32, 0, 0, 0}},
        {16, {32, 0, 64, 0, 64, 16, 32, 16}}, {49, {96, 16, 128, 16, 128, 32, 96, 32}},
        {64, {0, 0, 32, 0, 32, 16, 0, 16}},
    };
    for (uint8_t mode : {0, 1, 3, 5, 7}) {
        for (const auto& c : cases) {
            // Only the face under test turns toward the viewer.
            Plate plate(65, {0, 0, 4095});
            plate.normals[size_t(c.face)] = {0, 0, -4095};
            GuardedFrame frame;
            TexturePage page;
            plate.draw(mode);
            ASSERT_EQ(num_vis_polys, 1);
            EXPECT_EQ(std::memcmp(&uvinfo, &c.uv, sizeof uvinfo), 0) << "face " << c.face << " mode " << int(mode);
        }
    }
}

TEST(DrawModel, NormalDerivedCoordinates) {
    // The mean of the four face normals round a vertex, divided by 32, plus 128.
    const struct {
        VECTOR normal;
        uint8_t u, v;
    } cases[] = {
        {{0, 0, -4095}, 128, 128},   {{2048, -1024, -3000}, 192, 96},
        {{-4095, 4095, -1}, 1, 255}, {{-33, 33, -4000}, 127, 129},  // -33 / 32 truncates to -1
        {{4095, -4095, -1}, 255, 1},
    };
    for (uint8_t mode : {2, 4, 6}) {
        for (const auto& c : cases) {
            Plate plate(4, c.normal);
            GuardedFrame frame;
            TexturePage page;
            plate.draw(mode);
            const UVINFO want = {c.u, c.v, c.u, c.v, c.u, c.v, c.u, c.v};
            EXPECT_EQ(std::memcmp(&uvinfo, &want, sizeof uvinfo), 0)
                << "mode " << int(mode) << " got " << int(uvinfo.u0) << "," << int(uvinfo.v0);
        }
    }
}

TEST(DrawModel, ScreenTestNeedsOneCornerInsideTheOpenRectangle) {
    const struct {
        int32_t xy[4][2];
        bool drawn;
    } cases[] = {
        {{{-50, -50}, {370, -50}, {370, 250}, {-50, 250}}, false},  // covers the middle, no corner inside
        {{{1, 1}, {370, -50}, {370, 250}, {-50, 250}}, true},
        {{{0, 100}, {-50, -50}, {370, -50}, {370, 250}}, false},    // column 0 is outside
        {{{100, 0}, {370, -50}, {370, 250}, {-50, 250}}, false},    // row 0 is outside
        {{{-50, -50}, {320, 100}, {370, 250}, {-50, 250}}, false},  // column 320 is outside
        {{{-50, -50}, {370, -50}, {319, 199}, {-50, 250}}, true},
        {{{100, 60}, {220, 60}, {220, 140}, {100, 140}}, true},
    };
    for (const auto& c : cases) {
        Plate plate(1, {0, 0, -4095});
        plate.corners(c.xy);
        GuardedFrame frame;
        plate.draw(0);
        EXPECT_EQ(!Blank(frame), c.drawn) << c.xy[0][0] << "," << c.xy[0][1];
        EXPECT_TRUE(frame.guards_intact());
    }
}

TEST(DrawModel, HighlightAndTextureModesSetTheTextureSource) {
    const struct {
        uint8_t mode;
        uint8_t before, after;
    } cases[] = {
        {0, 1, 1}, {1, 1, 1}, {2, 0, 1}, {3, 1, 0}, {4, 1, 0}, {5, 1, 1}, {6, 0, 0}, {7, 1, 1}, {7, 0, 0}, {200, 1, 1},
    };
    for (const auto& c : cases) {
        Plate plate(1, {0, 0, -4095});
        GuardedFrame frame;
        TexturePage page;
        phong_shade = c.before;
        plate.draw(c.mode);
        EXPECT_EQ(phong_shade, c.after) << "mode " << int(c.mode);
    }
}

TEST(DrawModel, FillMode7DrawsNothingButStillLightsAndSorts) {
    TorusScene scene;
    GuardedFrame frame;
    light_source = {0, 0, -4097};
    phong_shade = 1;
    fillmode = 7;
    const VECTOR ang = {320, 130, 240}, pos = {0, 0, 600};
    DrawModel(&Torus, &ang, &pos);
    EXPECT_TRUE(Blank(frame));
    EXPECT_EQ(phong_shade, 1);
    const PlainResult want = PlainDrawModel(Torus, ang, pos, 7, light_source, use_table);
    ASSERT_EQ(num_vis_polys, int32_t(want.order.size()));
    EXPECT_GT(num_vis_polys, 1);
    for (int i = 0; i < num_vis_polys; ++i) EXPECT_EQ(vis_poly_list[i], want.order[size_t(i)]) << i;
}

TEST(DrawModel, LoneFaceAndNoFaceNeedNoSort) {
    Plate one(1, {0, 0, -4095});
    GuardedFrame frame;
    one.draw(0);
    EXPECT_EQ(num_vis_polys, 1);
    EXPECT_EQ(vis_poly_list[0], 0);
    EXPECT_FALSE(Blank(frame));

    Plate none(2, {0, 0, 4095});
    frame.clear(0);
    none.draw(0);
    EXPECT_EQ(num_vis_polys, 0);
    EXPECT_TRUE(Blank(frame));
}

TEST(DrawModel, ModelsBeyondTheWorkingStorageAreNotDrawn) {
    for (int faces : {513, 600}) {
        Plate plate(faces, {0, 0, -4095});
        GuardedFrame frame;
        plate.draw(0);
        EXPECT_TRUE(Blank(frame)) << faces;
    }
    Plate plate(1, {0, 0, -4095});
    plate.model.num_points = 257;
    GuardedFrame frame;
    plate.draw(0);
    EXPECT_TRUE(Blank(frame));
}

// Whole torus frames in every mode, turned and lit at random, some pushed off the screen's
// edges, against the plain renderer.
TEST(DrawModel, TorusFramesMatchThePlainRenderer) {
    TorusScene scene;
    TexturePage page;
    BuildBumpOverlay();
    GuardedFrame frame;
    std::vector<uint8_t> want(64000);
    std::mt19937 rng(4242);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 160; ++i) {
        const uint8_t mode = uint8_t(i % 8);
        const VECTOR ang = {any(0, 4095), any(0, 4095), any(0, 4095)};
        const VECTOR pos = i % 3 == 0 ? VECTOR{any(-500, 500), any(-300, 300), any(250, 900)} : VECTOR{0, 0, 600};
        VECTOR light = {0, 0, 4095};
        const VECTOR light_ang = {any(0, 4095), any(0, 4095), any(0, 4095)};
        RotatePoint(&light, &light_source, &light_ang);
        const VECTOR lit = light_source;

        phong_shade = uint8_t(any(0, 1));
        const uint8_t shade_before = phong_shade;
        frame.clear(0);
        const PlainResult r = PlainDrawModel(Torus, ang, pos, mode, lit, use_table);
        std::memcpy(want.data(), frame.pixels(), 64000);
        const uint8_t shade_after = phong_shade;

        phong_shade = shade_before;
        frame.clear(0);
        fillmode = mode;
        light_source = lit;
        DrawModel(&Torus, &ang, &pos);
        SCOPED_TRACE(testing::Message() << "case " << i << " mode " << int(mode));
        ASSERT_EQ(std::memcmp(want.data(), frame.pixels(), 64000), 0);
        EXPECT_EQ(phong_shade, shade_after);
        for (int f = 0; f < 256; ++f) {
            EXPECT_EQ(finfo[f].light, r.faces[size_t(f)].light) << f;
            EXPECT_EQ(finfo[f].z, r.faces[size_t(f)].z) << f;
        }
        if (!r.order.empty()) {
            EXPECT_EQ(std::memcmp(&uvinfo, &r.last_uv, sizeof uvinfo), 0);
        }
        EXPECT_TRUE(frame.guards_intact());
    }
}

TEST(DrawTorus, PlotsTheVerticesIn241) {
    TorusScene scene;
    GuardedFrame frame;
    const VECTOR still = {0, 0, 0};
    DrawTorus(&still);
    // Vertex 0, (0, 60, -90), lies at depth 410: column 160, row 60 * 384 / 410 + 100.
    EXPECT_EQ(frame.at(160, 156), 241);
    int plotted = 0;
    for (int i = 0; i < 64000; ++i) {
        ASSERT_TRUE(frame.pixels()[i] == 0 || frame.pixels()[i] == 241) << i;
        plotted += frame.pixels()[i] == 241;
    }
    EXPECT_GT(plotted, 128);
    EXPECT_LE(plotted, 256);
    EXPECT_TRUE(frame.guards_intact());
}

// The bump-lit modes keep a table made from the texture page; a page changed between two
// frames must show in the second, exactly as the plain renderer draws it.
TEST(DrawModel, BumpModesFollowAPageChangedBetweenFrames) {
    TorusScene scene;
    TexturePage page;
    GuardedFrame frame;
    std::vector<uint8_t> want(64000), first(64000);
    std::mt19937 rng(4343);
    const VECTOR ang = {300, 700, 100}, pos = {0, 0, 600};
    for (const uint8_t mode : {uint8_t(5), uint8_t(6)}) {
        for (int round = 0; round < 3; ++round) {
            for (uint8_t& t : page.page) t = uint8_t(rng() % 64);
            t_page_version++;  // as every writer of the page does
            frame.clear(0);
            PlainDrawModel(Torus, ang, pos, mode, light_source, use_table);
            std::memcpy(want.data(), frame.pixels(), 64000);
            frame.clear(0);
            fillmode = mode;
            DrawModel(&Torus, &ang, &pos);
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " round " << round);
            ASSERT_EQ(std::memcmp(want.data(), frame.pixels(), 64000), 0);
            // Each new page must change the frame, or a stale table would go unseen.
            if (round > 0) {
                ASSERT_NE(std::memcmp(first.data(), frame.pixels(), 64000), 0);
            }
            std::memcpy(first.data(), frame.pixels(), 64000);
        }
    }
    EXPECT_TRUE(frame.guards_intact());
}
