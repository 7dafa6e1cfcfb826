// test_shadow.cpp — the lit-model scene: palette, light cross, keys, release waits, and its
// headless frames against the plain renderer driven by the same key script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/model.h"
#include "demo/objfile.h"
#include "demo/shadow.h"
#include "engine/math/math.h"
#include "engine/system/system.h"
#include "support/hostile.h"
#include "support/model_plain.h"
#include "support/poly_frame.h"
#include "support/scene_run.h"

namespace {

std::vector<Frame> RunShadow(const std::string& keys, int frames) { return ShownFrames("shadow", keys, frames); }

// A key held over an inclusive range of ticks.
struct Hold {
    uint8_t key;
    int first, last;
};

// What the scene should present, pass by pass, for the keys held at each tick: each pass's
// vsync is one tick, each poll of a release wait another.
struct Expected {
    std::vector<std::array<uint8_t, 64000>> drawn;
    uint8_t mode = 0;
    VECTOR light_ang = {0, 0, 0};
};

Expected Replay(const std::vector<Hold>& holds, int limit, const VECTOR& light0, const VECTOR& light_ang0) {
    auto held = [&](uint8_t key, int tick) {
        for (const Hold& h : holds)
            if (h.key == key && h.first <= tick && tick <= h.last) return true;
        return false;
    };
    TorusScene scene;
    GuardedFrame frame;
    Expected e;
    e.light_ang = light_ang0;
    VECTOR ang = {320, 130, 240}, light = light0;
    const VECTOR pos = {0, 0, 600}, light_pos = {0, 0, 4095};
    int tick = -1, passes = 0;
    bool limit_escape = false;
    while (!(tick >= 0 && held(KEY_ESC, tick)) && !limit_escape) {
        ++tick;
        if (++passes == limit) limit_escape = true;
        frame.clear(0);
        PlainDrawModel(Torus, ang, pos, e.mode, light, use_table);
        RotatePoint(&light_pos, &light, &e.light_ang);
        ang = {(ang.vx - 17) & 4095, (ang.vy + 22) & 4095, (ang.vz + 19) & 4095};
        if (light.vz < 0 && (e.mode < 2 || e.mode > 4)) PlainLightCross(light);
        auto& out = e.drawn.emplace_back();
        std::memcpy(out.data(), frame.pixels(), 64000);

        const struct {
            uint8_t key;
            int32_t VECTOR::*axis;
            int32_t step;
        } turns[] = {{KEY_UP, &VECTOR::vx, -32},   {KEY_DOWN, &VECTOR::vx, 32}, {KEY_LEFT, &VECTOR::vy, -32},
                     {KEY_RIGHT, &VECTOR::vy, 32}, {KEY_INS, &VECTOR::vz, -32}, {KEY_DEL, &VECTOR::vz, 32}};
        for (const auto& t : turns)
            if (held(t.key, tick)) e.light_ang.*t.axis = (e.light_ang.*t.axis + t.step) & 4095;
        if (held(KEY_KPPLUS, tick)) {
            e.mode = uint8_t((e.mode + 1) % 7);
            while (held(KEY_KPPLUS, tick)) ++tick;
        }
        if (held(KEY_KPMINUS, tick)) {
            e.mode = uint8_t((e.mode + 6) % 7);
            while (held(KEY_KPMINUS, tick)) ++tick;
        }
    }
    return e;
}

std::string Script(const std::vector<Hold>& holds) {
    std::string s;
    for (const Hold& h : holds) {
        char item[32];
        std::snprintf(item, sizeof item, "0x%02X@%d-%d", h.key, h.first, h.last);
        s += (s.empty() ? "" : ",") + std::string(item);
    }
    return s;
}

// Compares the presented frames with the replay: the first shows the cleared buffer, each
// later one what the pass before it drew.
void ExpectFrames(const std::vector<Hold>& holds, int limit) {
    TexturePage page;  // the scene textures from this page
    // The light keeps its state from run to run.
    const VECTOR light0 = light_source, light_ang0 = light_source_ang;
    const std::vector<Frame> shown = ShownFrames("shadow", Script(holds), limit);
    const uint8_t mode = fillmode;
    const VECTOR light_ang = light_source_ang;
    const Expected e = Replay(holds, limit, light0, light_ang0);
    ASSERT_EQ(shown.size(), e.drawn.size());
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(shown[0].pixels[size_t(i)], 0) << i;
    for (size_t k = 1; k < shown.size(); ++k)
        ASSERT_EQ(std::memcmp(shown[k].pixels.data(), e.drawn[k - 1].data(), 64000), 0) << "frame " << k;
    EXPECT_EQ(mode, e.mode);
    EXPECT_EQ(light_ang.vx, e.light_ang.vx);
    EXPECT_EQ(light_ang.vy, e.light_ang.vy);
    EXPECT_EQ(light_ang.vz, e.light_ang.vz);
}

// The arms run from column 151 to 169 and row 91 to 109; a line leaves out its end point.
bool CrossAtCentre(const Frame& f) {
    for (int x = 151; x < 169; ++x)
        if (f.pixels[size_t(100 * 320 + x)] != 243) return false;
    for (int y = 91; y < 109; ++y)
        if (f.pixels[size_t(y * 320 + 160)] != 243) return false;
    return true;
}

}  // namespace

TEST(ShadowPalette, BlackThroughRedToYellow) {
    const std::vector<Frame> shown = RunShadow("", 2);
    ASSERT_EQ(shown.size(), 2u);
    const struct {
        int index;
        uint8_t r, g, b;
    } cases[] = {{0, 0, 0, 0},     {192, 48, 0, 0},  {193, 48, 1, 0}, {243, 60, 51, 0},
                 {250, 62, 58, 0}, {254, 63, 62, 0}, {255, 63, 63, 0}};
    for (const auto& c : cases) {
        const uint8_t* rgb = shown[1].dac.data() + c.index * 3;
        EXPECT_EQ(rgb[0], c.r) << c.index;
        EXPECT_EQ(rgb[1], c.g) << c.index;
        EXPECT_EQ(rgb[2], c.b) << c.index;
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(shown[0].dac[size_t(i * 3)], i / 4) << i;
        EXPECT_EQ(shown[0].dac[size_t(i * 3 + 1)], i > 192 ? i - 192 : 0) << i;
        EXPECT_EQ(shown[0].dac[size_t(i * 3 + 2)], 0) << i;
    }
}

TEST(ShadowScene, FirstPassUnlitThenLitWithTheCrossAtTheCentre) {
    TexturePage page;
    light_source = light_source_ang = {0, 0, 0};  // as at program start
    const std::vector<Frame> shown = ShownFrames("shadow", "", 3);
    ASSERT_EQ(shown.size(), 3u);
    // The first pass lights with (0, 0, 0): every face drawn in colour 1, besides the cross.
    int torus = 0;
    for (size_t i = 0; i < 64000; ++i) {
        const uint8_t p = shown[1].pixels[i];
        ASSERT_TRUE(p == 0 || p == 1 || p == 243) << i;
        torus += p == 1;
    }
    EXPECT_GT(torus, 5000);
    EXPECT_TRUE(CrossAtCentre(shown[1]));
    // From then on the light stands on the viewer's side.
    EXPECT_TRUE(CrossAtCentre(shown[2]));
    int lit = 0;
    for (size_t i = 0; i < 64000; ++i) lit += shown[2].pixels[i] > 1 && shown[2].pixels[i] != 243;
    EXPECT_GT(lit, 5000);
    EXPECT_EQ(light_source.vz, -4097);
}

TEST(ShadowScene, CrossOnlyInTheLitModes) {
    TexturePage page;
    light_source_ang = {0, 0, 0};
    // One mode per five passes: modes 1..6 come at ticks 5, 10, ..., 30.
    const std::vector<Frame> shown =
        ShownFrames("shadow", "kpplus@4,kpplus@9,kpplus@14,kpplus@19,kpplus@24,kpplus@29", 34);
    ASSERT_EQ(shown.size(), 34u);
    // The pass at tick t draws in the mode set by the last press before t; the frame it
    // draws is shown one pass later. Each press's wait takes one tick.
    const struct {
        size_t frame;
        int mode;
    } cases[] = {{3, 0}, {8, 1}, {12, 2}, {16, 3}, {20, 4}, {24, 5}, {28, 6}, {33, 6}};
    for (const auto& c : cases) EXPECT_EQ(CrossAtCentre(shown[c.frame]), c.mode < 2 || c.mode > 4) << "mode " << c.mode;
}

TEST(ShadowScene, NoCrossWhileTheLightIsBehind) {
    // Up for 64 passes turns the light half a turn, behind the torus.
    light_source_ang = {0, 0, 0};
    const std::vector<Frame> shown = RunShadow("up@2-65", 75);
    ASSERT_EQ(shown.size(), 75u);
    EXPECT_EQ(light_source_ang.vx, 2048);
    EXPECT_GE(light_source.vz, 0);
    for (size_t k = 68; k < shown.size(); ++k) {
        int cross = 0;
        for (size_t i = 0; i < 64000; ++i) cross += shown[k].pixels[i] == 243;
        EXPECT_EQ(cross, 0) << k;
    }
}

TEST(ShadowScene, LightKeysTurnTheLightAnglesOncePerPass) {
    const struct {
        const char* keys;
        VECTOR ang;
    } cases[] = {
        {"up@2", {4064, 0, 0}},    {"up@2-65", {2048, 0, 0}},
        {"down@2", {32, 0, 0}},    {"left@2", {0, 4064, 0}},
        {"right@2-3", {0, 64, 0}}, {"ins@2", {0, 0, 4064}},
        {"del@2-4", {0, 0, 96}},   {"up@2,down@2,left@3,del@3", {0, 4064, 32}},
    };
    for (const auto& c : cases) {
        light_source_ang = {0, 0, 0};
        RunShadow(c.keys, 70);
        EXPECT_EQ(light_source_ang.vx, c.ang.vx) << c.keys;
        EXPECT_EQ(light_source_ang.vy, c.ang.vy) << c.keys;
        EXPECT_EQ(light_source_ang.vz, c.ang.vz) << c.keys;
    }
}

TEST(ShadowScene, FillModeKeysStepOncePerPress) {
    const struct {
        const char* keys;
        uint8_t mode;
    } cases[] = {
        {"kpplus@2", 1},
        {"kpplus@2-40", 1},  // held: one step however long
        {"kpminus@2", 6},    // from 0 to 6
        {"kpminus@2,kpplus@5", 0},
        {"kpplus@2,kpplus@4,kpplus@6,kpplus@8,kpplus@10,kpplus@12", 6},
        {"kpplus@2,kpplus@4,kpplus@6,kpplus@8,kpplus@10,kpplus@12,kpplus@14", 0},  // from 6 to 0
        {"kpplus@2,kpminus@2-3", 0},                                               // both in one pass: + first, then -
        {"kpplus@2,kpminus@2", 1},  // - let go during the wait for + is not seen
    };
    for (const auto& c : cases) {
        RunShadow(c.keys, 30);
        EXPECT_EQ(fillmode, c.mode) << c.keys;
    }
}

TEST(ShadowScene, EscapeDuringAReleaseWaitEndsTheLoopAfterTheRelease) {
    // Escape goes down while keypad + is held: the wait runs to the release, the pass ends,
    // and the loop's test ends the scene: passes 0 to 5 present six frames.
    std::vector<Frame> shown = RunShadow("kpplus@5-20,esc@10-40", -1);
    EXPECT_EQ(shown.size(), 6u);
    EXPECT_EQ(fillmode, 1);
    // Escape pressed and let go inside the wait is never seen.
    shown = RunShadow("kpplus@5-20,esc@10", 12);
    EXPECT_EQ(shown.size(), 12u);
    EXPECT_EQ(fillmode, 1);
}

TEST(ShadowScene, FramesInEveryFillModeMatchThePlainRenderer) {
    ExpectFrames({{KEY_KPPLUS, 6, 6},
                  {KEY_KPPLUS, 12, 14},
                  {KEY_KPPLUS, 20, 20},
                  {KEY_KPPLUS, 27, 27},
                  {KEY_KPPLUS, 33, 33},
                  {KEY_KPPLUS, 40, 41},
                  {KEY_KPMINUS, 47, 47},
                  {KEY_KPPLUS, 52, 52},
                  {KEY_KPPLUS, 54, 54}},
                 62);
}

TEST(ShadowScene, FramesWithTheLightTurnedMatchThePlainRenderer) {
    ExpectFrames({{KEY_UP, 2, 30},
                  {KEY_RIGHT, 20, 70},
                  {KEY_INS, 35, 44},
                  {KEY_KPPLUS, 40, 40},
                  {KEY_DEL, 50, 58},
                  {KEY_DOWN, 60, 90},
                  {KEY_KPMINUS, 66, 66},
                  {KEY_KPMINUS, 72, 73},
                  {KEY_LEFT, 80, 110},
                  {KEY_KPMINUS, 95, 95}},
                 120);
}

// A run of the scene as the program's first: the light as at program start (it keeps its angles
// from one run of the scene to the next).
std::vector<Frame> FirstRun(const std::string& keys, int frames) {
    light_source_ang = {0, 0, 0};
    light_source = {0, 0, 0};
    return RunShadow(keys, frames);
}

// The runs that run shows, pass by pass: at each pass the one whose frame it equals, written
// once for as long as it lasts; -1 for a frame that none shows. Frames that several runs show
// (the first, before any model is drawn) say nothing and are passed over.
std::vector<int> ShownRuns(const std::vector<Frame>& run, const std::vector<std::vector<Frame>>& runs) {
    std::vector<int> steps;
    for (size_t i = 0; i < run.size(); ++i) {
        int m = -1, matches = 0;
        for (size_t r = 0; r < runs.size(); ++r)
            if (i < runs[r].size() && runs[r][i].pixels == run[i].pixels) m = int(r), ++matches;
        if (matches > 1) continue;
        if (steps.empty() || steps.back() != m) steps.push_back(m);
    }
    return steps;
}

// Choosing the torus changes no frame of the scene in any mode, and without a chosen model the
// Tab key does nothing.
TEST(ShadowModels, TheChosenTorusAndTabWithoutAModelLeaveEveryFrame) {
    const std::string keys = "kpplus@4,kpplus@9,kpplus@14,kpplus@19,kpplus@24,kpplus@29,left@3-20,up@10-15";
    const std::vector<Frame> plain = FirstRun(keys, 40);
    const std::vector<Frame> tabbed = FirstRun(keys + ",tab@7,tab@21-23", 40);
    ASSERT_TRUE(SelectShadowModel("torus"));
    const std::vector<Frame> chosen = FirstRun(keys, 40);
    ASSERT_EQ(plain.size(), 40u);
    ASSERT_EQ(tabbed.size(), plain.size());
    ASSERT_EQ(chosen.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_TRUE(tabbed[i].pixels == plain[i].pixels) << "with Tab, pass " << i;
        EXPECT_TRUE(chosen[i].pixels == plain[i].pixels) << "chosen torus, pass " << i;
        EXPECT_TRUE(chosen[i].dac == plain[i].dac) << "chosen torus, pass " << i;
    }
}

// Tab steps once per press through the built-in models, in their order and round again; each
// shows at every pass what a run that started with it shows.
TEST(ShadowModels, TabStepsThroughTheBuiltInModels) {
    std::vector<std::vector<Frame>> alone;
    for (const char* name : shadow_model_names) {
        ASSERT_TRUE(SelectShadowModel(name));
        alone.push_back(FirstRun("kpplus@2", 70));
    }
    for (size_t a = 1; a < alone.size(); ++a) ASSERT_FALSE(alone[a][30].pixels == alone[0][30].pixels) << a;
    ASSERT_TRUE(SelectShadowModel("qorm"));
    // From the qorm on: duck, torus, cube, face, qorm again, each held from its press on.
    EXPECT_EQ(ShownRuns(FirstRun("kpplus@2,tab@10,tab@20-25,tab@35,tab@45,tab@55", 70), alone),
              (std::vector<int>{3, 4, 0, 1, 2, 3}));
}

// A model from a file is shown as it was read, and Tab takes it round the built-in ones and back.
TEST(ShadowModels, AFileModelShowsAndTabComesBackToIt) {
    const std::string path = "/tmp/shadow-models-" + std::to_string(getpid()) + ".obj";
    {
        // An octahedron, its faces wound counter-clockwise seen from outside.
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n"
            "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n",
            f);
        std::fclose(f);
    }
    // Read as the driver reads it, and handed to the scene.
    auto choose_file = [&] {
        MODEL m{};
        std::string error;
        ASSERT_TRUE(LoadObjModel(path.c_str(), shadow_model_radius, &m, &error)) << error;
        SelectShadowFile(m, path);
        EXPECT_STREQ(ShownModelName(), path.substr(5).c_str());  // without "/tmp/"
    };
    choose_file();
    const std::vector<Frame> file = FirstRun("kpplus@2", 70);
    std::vector<std::vector<Frame>> alone;
    for (const char* name : shadow_model_names) {
        ASSERT_TRUE(SelectShadowModel(name));
        alone.push_back(FirstRun("kpplus@2", 70));
    }
    alone.push_back(file);
    choose_file();
    EXPECT_EQ(ShownRuns(FirstRun("kpplus@2,tab@10,tab@15,tab@20,tab@25,tab@30,tab@35", 70), alone),
              (std::vector<int>{5, 0, 1, 2, 3, 4, 5}));
    // Lit and filling a good part of the screen, as the torus does.
    int lit = 0;
    for (uint8_t p : file[40].pixels) lit += p != 0;
    EXPECT_GT(lit, 5000);
    std::remove(path.c_str());
}

// A name that is no built-in model's chooses nothing: the plain torus run, Tab doing nothing.
TEST(ShadowModels, ANameOfNoBuiltInModelChoosesNothing) {
    EXPECT_FALSE(SelectShadowModel("sphere"));
    EXPECT_EQ(ShownModelName(), nullptr);
    const std::vector<Frame> after = FirstRun("tab@3", 10);
    ASSERT_TRUE(SelectShadowModel("torus"));
    EXPECT_STREQ(ShownModelName(), "torus");
    const std::vector<Frame> torus = FirstRun("", 10);
    for (size_t i = 0; i < torus.size(); ++i) EXPECT_TRUE(after[i].pixels == torus[i].pixels) << i;
}

TEST(DrawLightSource, CrossWholeOrNotAtAll) {
    const struct {
        VECTOR light;
        bool drawn;
    } cases[] = {
        {{0, 0, -4097}, true},         {{0, 0, 4095}, true},       // the routine itself does not test the side
        {{5700, 0, 0}, true},                                      // right arm ends on column 318
        {{5800, 0, 0}, false},                                     // right arm would end on column 321
        {{-5800, 0, 0}, false},        {{0, 4600, -1000}, false},  // lower arm leaves the screen
        {{0, -3000, -2787}, false},                                // upper arm leaves the screen
        {{-2000, -1500, -3000}, true},
    };
    for (const auto& c : cases) {
        GuardedFrame want;
        light_source = c.light;
        EXPECT_EQ(PlainLightCross(c.light), c.drawn);
        std::vector<uint8_t> expected(want.pixels(), want.pixels() + 64000);
        GuardedFrame got;
        DrawLightSource();
        EXPECT_EQ(std::memcmp(got.pixels(), expected.data(), 64000), 0) << c.light.vx << " " << c.light.vy;
        EXPECT_TRUE(got.guards_intact());
    }
    // The scene's light: arms from (151, 100) to (169, 100) and (160, 91) to (160, 109),
    // each line without its end point.
    GuardedFrame frame;
    light_source = {0, 0, -4097};
    DrawLightSource();
    int lit = 0;
    for (int i = 0; i < 64000; ++i) lit += frame.pixels()[i] == 243;
    EXPECT_EQ(lit, 18 + 18 - 1);
    for (int x = 151; x < 169; ++x) EXPECT_EQ(frame.at(x, 100), 243) << x;
    for (int y = 91; y < 109; ++y) EXPECT_EQ(frame.at(160, y), 243) << y;
}

// Keeps the allocations below from being optimised away.
void* volatile allocation_sink = nullptr;

// Address space capped just above what the process holds, and the heap used up (within
// bounds) before the scene asks for its first block.
[[maybe_unused]] static void InitWithoutMemory() {
    if (!hostile::limit_address_space(1u << 20)) std::exit(2);
    for (int i = 0; i < 16384; ++i) {
        void* block = std::malloc(4096);
        if (block == nullptr) break;
        allocation_sink = block;
    }
    InitShadow();
}

#if defined(__SANITIZE_ADDRESS__)
#define SCENE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCENE_ASAN 1
#endif
#endif

TEST(ShadowSceneDeathTest, BlockThatCannotBeAllocatedEndsWithAMessage) {
#ifdef SCENE_ASAN
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(InitWithoutMemory(), testing::ExitedWithCode(1), "cannot allocate");
#endif
}
