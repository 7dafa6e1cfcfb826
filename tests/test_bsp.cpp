// test_bsp.cpp — the BSP tree builder over the wall map and small fixtures, and the BSP
// scene's projections, facing test, palette, painter's walk and frame loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "demo/bsp.h"
#include "engine/fastpoly/fastpoly.h"
#include "engine/math/math.h"
#include "engine/system/system.h"
#include "platform/device.h"
#include "support/scene_run.h"

namespace {

constexpr uint8_t END = 0xFF;

// The map build as the scene's start-up does it, without the palette.
void BuildMap() {
    for (int n = 0; n < 10; ++n) initial_list[n] = static_cast<uint8_t>(n);
    initial_list[10] = END;
    head_node = GetBestSplitter(initial_list);
    BuildBspTree(static_cast<uint8_t>(head_node), initial_list);
    MovePolysToLeaves(num_polys);
}

std::vector<uint8_t> List(std::initializer_list<int> walls_in_order) {
    std::vector<uint8_t> l;
    for (int w : walls_in_order) l.push_back(static_cast<uint8_t>(w));
    l.push_back(END);
    return l;
}

void SetWall(int n, int x1, int z1, int x2, int z2) { walls[n] = {{x1, 0, z1}, {x2, 0, z2}, {0, 0, 0}}; }

// Candidate value of wall c over a list, worked out in 64 bits straight from the wall
// coordinates: |front - back| + 2 * spanning.
int64_t CandidateValue(int c, const std::vector<uint8_t>& list) {
    const WVECTOR& cw = walls[c];
    const int64_t nx = 16 * int64_t{cw.w0.vz - cw.w1.vz}, nz = 16 * int64_t{cw.w1.vx - cw.w0.vx};
    const int64_t ox = (cw.w0.vx + cw.w1.vx) / 2, oz = (cw.w0.vz + cw.w1.vz) / 2;
    auto side = [&](const VECTOR& p) { return (p.vx - ox) * nx + (p.vz - oz) * nz; };
    int64_t front = 0, back = 0, spans = 0;
    for (uint8_t w : list) {
        if (w == END) break;
        if (w == c) continue;
        const int64_t p1 = side(walls[w].w0), p2 = side(walls[w].w1);
        if (p1 == 0 && p2 == 0) continue;
        if (p1 >= 0 && p2 >= 0)
            ++front;
        else if (p1 <= 0 && p2 <= 0)
            ++back;
        else
            ++spans;
    }
    return (front > back ? front - back : back - front) + 2 * spans;
}

// A 64000-byte frame the engine draws into.
struct Screen {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64000, 0);
    Screen() { d_buffer = pixels.data(); }
};

}  // namespace

TEST(BspBuilder, RootChoiceOverTheMap) {
    const std::vector<uint8_t> map = List({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const int64_t values[10] = {9, 5, 5, 9, 9, 9, 9, 6, 6, 9};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(CandidateValue(c, map), values[c]) << "wall " << c;
    EXPECT_EQ(GetBestSplitter(map.data()), 1);
    // The plane it leaves behind for wall 1.
    const std::vector<uint8_t> one = List({1});
    EXPECT_EQ(GetBestSplitter(one.data()), 1);
    EXPECT_EQ(plane_normal.vx, -800);
    EXPECT_EQ(plane_normal.vy, 0);
    EXPECT_EQ(plane_normal.vz, 0);
    EXPECT_EQ(plane_origin.vx, -50);
    EXPECT_EQ(plane_origin.vy, 0);
    EXPECT_EQ(plane_origin.vz, -75);
    // Walls 1 and 2 tie at 5: the earlier in list order wins.
    const std::vector<uint8_t> swapped = List({0, 2, 1, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(GetBestSplitter(swapped.data()), 2);
}

TEST(BspBuilder, BestSplitterIsTheFirstLowestValueOverRandomLists) {
    std::mt19937 rng(9);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> walls_in = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        std::shuffle(walls_in.begin(), walls_in.end(), rng);
        walls_in.resize(1 + rng() % 10);
        walls_in.push_back(END);
        int best = walls_in[0];
        int64_t best_val = INT64_MAX;
        for (uint8_t c : walls_in) {
            if (c == END) break;
            const int64_t v = CandidateValue(c, walls_in);
            if (v < best_val) {
                best_val = v;
                best = c;
            }
        }
        ASSERT_EQ(GetBestSplitter(walls_in.data()), best) << round;
    }
}

TEST(BspBuilder, CutsOfTheMapInOrder) {
    BuildMap();
    EXPECT_EQ(head_node, 1);
    const struct {
        int slot, x1, z1, x2, z2;
    } pieces[] = {
        {10, -200, 200, -50, 200},   {11, -50, 200, 200, 200},     {12, 0, -200, -50, -200},
        {13, -50, -200, -200, -200}, {14, -200, -200, -200, -100}, {15, -200, -100, -200, 200},
        {16, -200, -100, -200, -50}, {17, -200, -50, -200, 200},
    };
    for (const auto& p : pieces) {
        const WVECTOR& w = walls[p.slot];
        EXPECT_EQ(w.w0.vx, p.x1) << p.slot;
        EXPECT_EQ(w.w0.vz, p.z1) << p.slot;
        EXPECT_EQ(w.w1.vx, p.x2) << p.slot;
        EXPECT_EQ(w.w1.vz, p.z2) << p.slot;
        EXPECT_EQ(w.w0.vy, 0);
        EXPECT_EQ(w.w1.vy, 0);
    }
    EXPECT_EQ(tail, 18);
    EXPECT_EQ(num_splits, 4);
    EXPECT_EQ(num_polys, 4);
    // Cut walls keep their slots as they were.
    EXPECT_EQ(walls[5].w0.vx, -200);
    EXPECT_EQ(walls[5].w1.vx, 200);
    EXPECT_EQ(walls[19].w0.vx, 0);
}

TEST(BspBuilder, FinishedTreeOfTheMap) {
    BuildMap();
    const struct {
        int node, f, b;
    } nodes[] = {
        {1, 0, 7},    {0, 2, 14},   {2, 3, 17},     {3, END, 16},   {17, END, 10},  {14, END, 13},  {7, 8, 11},
        {8, END, 12}, {11, END, 6}, {16, END, END}, {10, END, END}, {13, END, END}, {12, END, END}, {6, END, END},
    };
    std::array<bool, 256> is_node{};
    for (const auto& n : nodes) {
        const BSP_ENTRY& e = BspTree[n.node];
        is_node[n.node] = true;
        EXPECT_EQ(e.id, n.node);
        EXPECT_EQ(e.f, n.f) << n.node;
        EXPECT_EQ(e.b, n.b) << n.node;
        EXPECT_EQ(e.front, n.f == END ? nullptr : &BspTree[n.f]) << n.node;
        EXPECT_EQ(e.back, n.b == END ? nullptr : &BspTree[n.b]) << n.node;
        EXPECT_EQ(e.cpp[0], END) << n.node;
        const WVECTOR& w = walls[n.node];
        EXPECT_EQ(e.normal.vx, 16 * (w.w0.vz - w.w1.vz)) << n.node;
        EXPECT_EQ(e.normal.vy, 0) << n.node;
        EXPECT_EQ(e.normal.vz, 16 * (w.w1.vx - w.w0.vx)) << n.node;
    }
    const BSP_ENTRY zero{};
    for (int n = 0; n < 256; ++n) {
        if (is_node[n]) continue;
        EXPECT_EQ(std::memcmp(&BspTree[n], &zero, sizeof zero), 0) << "entry " << n << " is no node";
    }
}

TEST(BspBuilder, CoplanarOneEndpointAndReversedWalls) {
    // Wall 0 lies on x = 0 with normal (-1600, 0, 0): its front is x < 0.
    SetWall(0, 0, 0, 0, 100);
    SetWall(1, 0, 200, 0, 300);    // both ends in the plane
    SetWall(2, 0, 50, 50, 50);     // one end in the plane, the other behind
    SetWall(3, -50, 0, -50, 100);  // in front
    SetWall(4, 30, 40, 0, 40);     // behind, reaching the plane with its second end
    tail = 5;
    const std::vector<uint8_t> list = List({0, 1, 2, 3, 4});
    BuildBspTree(0, list.data());
    const BSP_ENTRY& root = BspTree[0];
    EXPECT_EQ(root.normal.vx, -1600);
    EXPECT_EQ(root.cpp[0], 1);
    EXPECT_EQ(root.cpp[1], END);
    EXPECT_EQ(root.f, 3);
    EXPECT_EQ(tail, 5) << "nothing was cut";
    EXPECT_EQ(num_splits, 0);
    // Walls 2 and 4 went behind uncut; 2 (normal (0, 0, 800)) ties with 4 and wins as the
    // earlier, and 4 lies behind it.
    EXPECT_EQ(root.b, 2);
    EXPECT_EQ(BspTree[2].f, END);
    EXPECT_EQ(BspTree[2].b, 4);
    EXPECT_EQ(BspTree[2].normal.vz, 800);

    // The same wall entered the other way round exchanges front and back.
    SetWall(0, 0, 100, 0, 0);
    BuildBspTree(0, list.data());
    EXPECT_EQ(BspTree[0].normal.vx, 1600);
    EXPECT_EQ(BspTree[0].cpp[0], 1);
    EXPECT_EQ(BspTree[0].f, 2);
    EXPECT_EQ(BspTree[0].b, 3);
}

TEST(BspBuilder, EmptyListTouchesNothing) {
    const std::vector<uint8_t> empty = List({});
    EXPECT_EQ(GetBestSplitter(empty.data()), 255);
    BSP_ENTRY before;
    std::memset(&before, 0x5A, sizeof before);
    std::memcpy(&BspTree[3], &before, sizeof before);
    BuildBspTree(3, empty.data());
    EXPECT_EQ(std::memcmp(&BspTree[3], &before, sizeof before), 0);
    EXPECT_EQ(tail, 10);
}

TEST(BspBuilder, OverfullListsAndTableStayInsideTheirStorage) {
    // Wall 0 on x = 0; 40 walls in front of it: a front list keeps 31 of them.
    SetWall(0, 0, 0, 0, 10);
    std::vector<uint8_t> list = {0};
    for (int n = 1; n <= 40; ++n) {
        SetWall(n, -n, 0, -n, 10);
        list.push_back(static_cast<uint8_t>(n));
    }
    list.push_back(END);
    tail = 41;
    BuildBspTree(0, list.data());
    int kept = 0;
    for (int n = 1; n <= 40; ++n) kept += BspTree[n].id == n;
    EXPECT_EQ(kept, 31);

    // 30 walls across x = 0 would need 60 pieces: the table never grows past 64 walls.
    SetWall(0, 0, -1000, 0, 1000);
    list = {0};
    for (int n = 1; n <= 30; ++n) {
        SetWall(n, -10, 20 * n, 10, 20 * n);
        list.push_back(static_cast<uint8_t>(n));
    }
    list.push_back(END);
    tail = 31;
    BuildBspTree(0, list.data());
    EXPECT_EQ(tail, 63);
    EXPECT_EQ(num_splits, 30);
}

TEST(BspScene, StartFrameProjectionOfWall0) {
    Screen got;
    DrawFace(0);
    Screen expected;
    AsmPolyF4(126, 63, 143, 63, 143, 107, 126, 107, 255);
    EXPECT_EQ(got.pixels, expected.pixels);
}

TEST(BspScene, CornersAtDepthZeroProjectWithDepthOne) {
    // w0 at z = 1024 meets the viewer (depth 0, taken as 1); w1 at z = -976 has depth 2000.
    SetWall(20, 10, 1024, 10, -976);
    Screen got;
    DrawFace(20);
    Screen expected;
    AsmPolyF4(10 * 384 + 160, 128 * 384 + 20, 161, 44, 161, 69, 10 * 384 + 160, 256 * 384 + 20, 20);
    EXPECT_EQ(got.pixels, expected.pixels);
    EXPECT_NE(std::count(got.pixels.begin(), got.pixels.end(), 20), 0);
}

TEST(BspScene, MeanDepthMustExceed384) {
    // At the start wall 5 has depth 824 and wall 9 depth 1224 at both ends; the view offset
    // (1/4095 units) brings them to 384 (not drawn) and 385 (drawn).
    const struct {
        int wall;
        int32_t depth;
    } cases[] = {{5, 824}, {9, 1224}};
    for (const auto& c : cases) {
        for (int32_t mean : {384, 385}) {
            worldposition = {0, 0, (c.depth - mean) * 4095};
            Screen got;
            DrawFace(static_cast<uint8_t>(c.wall));
            const bool drawn = std::count(got.pixels.begin(), got.pixels.end(), c.wall) > 0;
            EXPECT_EQ(drawn, mean == 385) << "wall " << c.wall << " at mean depth " << mean;
        }
        // One unit of offset more than the wall's depth - 385 still lets it through.
        worldposition = {0, 0, (c.depth - 385) * 4095 + 4094};
        Screen got;
        DrawFace(static_cast<uint8_t>(c.wall));
        EXPECT_GT(std::count(got.pixels.begin(), got.pixels.end(), c.wall), 0) << c.wall;
    }
}

TEST(BspScene, FacingValuesAtTheStart) {
    const int facing[10] = {0, 0, 1, 0, 1, 0, 1, 1, 0, 1};
    for (int n = 0; n < 10; ++n) EXPECT_EQ(NormalFacingViewer2(n), facing[n]) << "wall " << n;
}

TEST(BspScene, PaletteEntries) {
    BuildBspPal();
    const uint8_t* dac = platform::dac();
    const struct {
        int n;
        uint8_t r, g, b;
    } cases[] = {{0, 0, 0, 0}, {1, 4, 63, 63}, {2, 8, 62, 62}, {16, 0, 48, 48}, {64, 0, 0, 0}, {255, 60, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(dac[3 * c.n], c.r) << c.n;
        EXPECT_EQ(dac[3 * c.n + 1], c.g) << c.n;
        EXPECT_EQ(dac[3 * c.n + 2], c.b) << c.n;
    }
    for (int n = 0; n < 256; ++n) {
        ASSERT_EQ(dac[3 * n], (4 * n) % 64) << n;
        ASSERT_EQ(dac[3 * n + 1], (64 - n % 64) % 64) << n;
        ASSERT_EQ(dac[3 * n + 2], (64 - n % 64) % 64) << n;
    }
}

TEST(BspScene, StartFrameIsTheWallsFarToNear) {
    BuildMap();
    // Every node's far side first; the root and node 8 are seen edge-on and count as front.
    const int order[] = {12, 8, 7, 6, 11, 1, 14, 13, 0, 16, 3, 2, 17, 10};
    Screen expected;
    for (int n : order) DrawFace(static_cast<uint8_t>(n));
    Screen got;
    WalkBspTree(&BspTree[head_node]);
    EXPECT_EQ(got.pixels, expected.pixels);
    // Wall 0 shows above the nearer wall 2 of the pillar, which starts at row 65.
    EXPECT_EQ(got.pixels[63 * 320 + 130], 255);
    EXPECT_EQ(got.pixels[64 * 320 + 130], 255);
    EXPECT_EQ(got.pixels[70 * 320 + 130], 2);
}

namespace {

// The frame the walk draws for a given view.
std::vector<uint8_t> ViewFrame(int32_t heading, VECTOR position) {
    const VECTOR keep_a = worldangle, keep_p = worldposition;
    uint8_t* keep_buffer = d_buffer;
    worldangle = {0, heading, 0};
    worldposition = position;
    Screen s;
    WalkBspTree(&BspTree[head_node]);
    worldangle = keep_a;
    worldposition = keep_p;
    d_buffer = keep_buffer;
    return s.pixels;
}

std::vector<uint8_t> Pixels(const Frame& f) { return std::vector<uint8_t>(f.pixels.begin(), f.pixels.end()); }

}  // namespace

TEST(BspScene, FrameLoopShowsEachPassOnTheNext) {
    const auto frames = ShownFrames("bsp", "", 3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(std::all_of(frames[0].pixels.begin(), frames[0].pixels.end(), [](uint8_t p) { return p == 0; }));
    const auto start = ViewFrame(0, {0, 0, 0});
    EXPECT_EQ(Pixels(frames[1]), start);
    EXPECT_EQ(Pixels(frames[2]), start);
    EXPECT_EQ(frames[1].dac[3 * 255], 60);
    EXPECT_EQ(frames[1].dac[3 * 1 + 1], 63);
}

TEST(BspScene, LeftTurnsBeforeTheSameFrameMoves) {
    const auto frames = ShownFrames("bsp", "left@0,up@0", 3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(worldangle.vy, 4080);
    const VECTOR moved = {2 * sintab[4080], 0, -2 * sintab[(4080 + 1024) & 4095]};
    EXPECT_EQ(worldposition.vx, moved.vx);
    EXPECT_EQ(worldposition.vz, moved.vz);
    EXPECT_EQ(Pixels(frames[1]), ViewFrame(4080, moved));
}

TEST(BspScene, UpAndDownTogetherLeaveTheOffset) {
    const auto frames = ShownFrames("bsp", "up@0-5,down@0-5,right@2-3", 8);
    EXPECT_EQ(worldposition.vx, 0);
    EXPECT_EQ(worldposition.vz, 0);
    EXPECT_EQ(worldangle.vy, 32);
    EXPECT_EQ(Pixels(frames[7]), ViewFrame(32, {0, 0, 0}));
}

TEST(BspScene, OneFrameOfUpAddsTwoToEveryDepth) {
    const auto frames = ShownFrames("bsp", "up@0", 2);
    EXPECT_EQ(worldposition.vz, -8192);
    // Depth 1124 + 2 for wall 0: columns and rows of its corners over 1126.
    Screen expected;
    AsmPolyF4(-100 * 384 / 1126 + 160, 128 * 384 / 1126 + 20, -50 * 384 / 1126 + 160, 128 * 384 / 1126 + 20,
              -50 * 384 / 1126 + 160, 256 * 384 / 1126 + 20, -100 * 384 / 1126 + 160, 256 * 384 / 1126 + 20, 255);
    Screen got;
    worldposition = {0, 0, -8192};
    DrawFace(0);
    EXPECT_EQ(got.pixels, expected.pixels);
    EXPECT_EQ(Pixels(frames[1]), ViewFrame(0, {0, 0, -8192}));
}

TEST(BspScene, TurningAndWalkingThroughTheRoom) {
    // Walk in for 700 passes (well past the far wall) while turning for the first 200:
    // walls near and behind the viewer come and go. Every 25th frame is checked.
    const int passes = 700;
    const auto frames = ShownFrames("bsp", "up@0-699,left@0-199,right@450-520", passes);
    ASSERT_EQ(frames.size(), static_cast<size_t>(passes));
    int32_t heading = 0;
    VECTOR pos = {0, 0, 0};
    for (int k = 0; k + 1 < passes; ++k) {
        if (k <= 199) heading -= 16;
        if (k >= 450 && k <= 520) heading += 16;
        heading &= 0xFFF;
        pos.vx += 2 * rsin(static_cast<int16_t>(heading));
        pos.vz -= 2 * rcos(static_cast<int16_t>(heading));
        if (k % 25 == 0 || k + 2 == passes) {
            ASSERT_EQ(Pixels(frames[k + 1]), ViewFrame(heading, pos)) << "frame " << k + 1;
        }
    }
}

TEST(BspScene, LeafWalkUpToTheRoot) {
    BuildMap();
    // Leaves in index order: 6, 10, 12, 13, 16. Leaf 16 climbs 3, 2, 0 to the root 1 by its
    // front side, so the root is not drawn; leaf 12 climbs 8, 7 and reaches it from the back.
    const struct {
        int num;
        std::vector<int> walls;
    } cases[] = {
        {4, {16, 3, 2, 0}},
        {2, {12, 8, 7, 1}},
        {0, {6, 11, 7, 1}},
        {5, {6, 11, 7, 1}},  // the count wraps past entry 255
    };
    for (const auto& c : cases) {
        Screen expected;
        for (int w : c.walls) DrawFace(static_cast<uint8_t>(w));
        Screen got;
        DrawLeaf(c.num);
        EXPECT_EQ(got.pixels, expected.pixels) << "leaf " << c.num;
    }
}

TEST(BspScene, LeafWalkOnALoneRootDrawsNothing) {
    SetWall(0, -100, -100, -50, -100);
    const std::vector<uint8_t> list = List({0});
    head_node = GetBestSplitter(list.data());
    BuildBspTree(static_cast<uint8_t>(head_node), list.data());
    Screen got;
    auto blank = [&got] { return std::all_of(got.pixels.begin(), got.pixels.end(), [](uint8_t p) { return p == 0; }); };
    DrawLeaf(0);
    EXPECT_TRUE(blank());
    // An empty tree has no leaf at all: nothing to walk, and wall 0 is not drawn.
    BspTree[0] = BSP_ENTRY{};
    DrawLeaf(3);
    EXPECT_TRUE(blank());
}

TEST(BspScene, TopViewMapAndDiagnosticFacing) {
    Screen got;
    DrawWalls();
    // Wall 5 runs along row -200/8 + 50 = 25 from column 235 to 285.
    EXPECT_EQ(got.pixels[25 * 320 + 250], 5);
    // Wall 0 in colour 255 along row 100/8 + 50 = 62.
    EXPECT_EQ(got.pixels[62 * 320 + 250], 255);
    // Heading 0: the heading line runs right from the centre in colour 10.
    EXPECT_EQ(got.pixels[50 * 320 + 280], 10);

    const struct {
        VECTOR normal;
        int32_t heading;
        int32_t facing;
    } cases[] = {
        {{0, 0, 800}, 0, 0},    {{0, 0, -800}, 0, 1},    {{800, 0, 0}, 0, 1},
        {{800, 0, 0}, 1024, 1}, {{-800, 0, 0}, 1024, 0}, {{0, 0, 800}, 2048, 1},
    };
    for (const auto& c : cases) {
        worldangle.vy = c.heading;
        EXPECT_EQ(NormalFacingViewer(&c.normal), c.facing) << c.normal.vx << "," << c.normal.vz << " at " << c.heading;
    }
}
