// test_run_options.cpp — options that change what a run shows: the lit-model scene's start
// mode, and the profile readout of each pass's drawing time in its frame's corner.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "demo/frustrum.h"
#include "demo/model.h"
#include "demo/shadow.h"
#include "engine/general/general.h"
#include "engine/math/math.h"
#include "engine/system/system.h"
#include "platform/session.h"
#include "support/platform_images.h"
#include "support/scene_run.h"

void PROFILE_USE_COUNTER(uint32_t (*counter)());

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Pixels(const Frame& f) { return {f.pixels.begin(), f.pixels.end()}; }

// The height page the build makes, as the program loads it.
const uint8_t* HeightPage() {
    static std::vector<uint8_t> page = [] {
        std::ifstream f(BINARY_DIR "/height.raw", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
        bytes.resize(65536);
        return bytes;
    }();
    return page.data();
}

// The lit-model scene as a fresh program starts it: the light not yet turned.
std::vector<Frame> RunShadow(int mode, const std::string& keys, int frames, void (*control)() = ControlShadow) {
    light_source = {0, 0, 0};
    light_source_ang = {0, 0, 0};
    start_fillmode = static_cast<uint8_t>(mode);
    return ShownFrames(SCENE{"shadow", InitShadow, control, true, true}, keys, frames, HeightPage());
}

// What the scene's first pass draws in start_fillmode, from the state InitShadow leaves;
// then the scene itself runs from that same state.
std::array<uint8_t, 64000> first_pass;
void FirstPassThenScene() {
    clrbuffer();
    fillmode = start_fillmode;
    DrawModel(&Torus, &cubeang, &cubepos);
    RotatePoint(&light_source_pos, &light_source, &light_source_ang);
    if (light_source.vz < 0 && fillmode != 2 && fillmode != 3 && fillmode != 4) DrawLightSource();
    std::memcpy(first_pass.data(), d_buffer, 64000);
    clrbuffer();
    light_source = {0, 0, 0};
    ControlShadow();
}

// Keypad presses that reach each mode from mode 0 by the shorter way round.
std::string KeysToMode(int mode) {
    std::string keys;
    const bool up = mode <= 3;
    for (int i = 0; i < (up ? mode : 7 - mode); i++)
        keys += (keys.empty() ? "" : ",") + std::string(up ? "kpplus@" : "kpminus@") + std::to_string(2 * i);
    return keys;
}

}  // namespace

TEST(StartMode, FramesOfModeNFromTheFirstPass) {
    std::vector<std::vector<uint8_t>> firsts;
    for (int mode = 0; mode < 7; mode++) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        std::vector<Frame> started = RunShadow(mode, "", 8, FirstPassThenScene);
        ASSERT_EQ(started.size(), 8u);
        EXPECT_EQ(Pixels(started[1]), std::vector<uint8_t>(first_pass.begin(), first_pass.end()));
        firsts.push_back(Pixels(started[1]));
        // Keyed there from mode 0, the scene draws the same frames once it arrives: each press
        // is taken in one pass (frame k shows what pass k - 1 drew).
        std::vector<Frame> keyed = RunShadow(0, KeysToMode(mode), 8);
        ASSERT_EQ(keyed.size(), 8u);
        const size_t presses = static_cast<size_t>(mode <= 3 ? mode : 7 - mode);
        for (size_t k = presses + 1; k < 8; k++) EXPECT_EQ(Pixels(started[k]), Pixels(keyed[k])) << "frame " << k;
        // Start mode 0 is the scene as it always was.
        if (mode == 0) {
            for (size_t k = 0; k < 8; k++) EXPECT_EQ(Pixels(started[k]), Pixels(keyed[k])) << "frame " << k;
        }
    }
    for (int a = 0; a < 7; a++)
        for (int b = a + 1; b < 7; b++) EXPECT_NE(firsts[a], firsts[b]) << "modes " << a << " and " << b;
}

namespace {

// A counter whose readings tell when and how often it was read: 16 n^2 at the n-th read, plus
// 2^20 per tick of the emulated retrace clock. One start and one stop in a pass at the same
// tick give (4p + 1) * 16 for pass p.
uint32_t reads = 0;
uint32_t TellingCounter() {
    const uint32_t n = reads++;
    return 16 * n * n + static_cast<uint32_t>(platform::tick()) * 0x100000u;
}

// The readout HexUp draws for value, as 48x5 bytes.
std::vector<uint8_t> Readout(uint32_t value) {
    std::vector<uint8_t> frame(64000, 0);
    std::vector<uint8_t> font(131072, 0);
    uint8_t* saved = scratch_mem;
    scratch_mem = font.data();
    InitHexFont();
    HexUp(value, frame.data());
    scratch_mem = saved;
    std::vector<uint8_t> cells;
    for (int y = 0; y < 5; y++) cells.insert(cells.end(), frame.begin() + y * 320, frame.begin() + y * 320 + 48);
    return cells;
}

std::vector<uint8_t> Corner(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> cells;
    for (int y = 0; y < 5; y++) cells.insert(cells.end(), pixels.begin() + y * 320, pixels.begin() + y * 320 + 48);
    return cells;
}

std::vector<uint8_t> OutsideCorner(std::vector<uint8_t> pixels) {
    for (int y = 0; y < 5; y++) std::memset(pixels.data() + y * 320, 0, 48);
    return pixels;
}

struct SceneCase {
    const char* id;
    const char* scene;
    const char* keys;
    bool reruns_alike;  // a second run in the same process draws what the first drew
};
const SceneCase scene_cases[] = {
    {"LitModel", "shadow", "kpplus@2,kpminus@6-8,right@3-5", true},
    {"BumpMap", "bump", "left@1-3", true},
    {"BSP", "bsp", "up@1-4", false},           // builds its tree on the walls the last run split
    {"Frustum", "frustum", "right@2", false},  // its colour table outlives a run
};

}  // namespace

// One scene per case, each in its own process: scenes share state through the engine.
struct ProfileReadoutOf : testing::TestWithParam<SceneCase> {};

TEST_P(ProfileReadoutOf, EachFrameCarriesTheCountOfThePassThatDrewItAndNothingElseChanges) {
    const SceneCase& c = GetParam();
    PROFILE_USE_COUNTER(TellingCounter);
    light_source = light_source_ang = ang = {0, 0, 0};  // what the scenes keep from one run to the next
    std::vector<Frame> plain = ShownFrames(*FindScene(c.scene), c.keys, 10, HeightPage());
    EXPECT_EQ(reads, 0u) << "the profiler runs without the readout";
    light_source = light_source_ang = ang = {0, 0, 0};
    std::vector<Frame> timed = ShownFrames(*FindScene(c.scene), c.keys, 10, HeightPage(), true);
    ASSERT_EQ(timed.size(), plain.size());
    ASSERT_EQ(timed.size(), 10u);
    if (c.reruns_alike) {
        EXPECT_EQ(Pixels(timed[0]), Pixels(plain[0])) << "no pass has been timed before the first frame";
    }
    for (size_t k = 1; k < timed.size(); k++) {
        // Two reads per pass, both before the pass's first wait (a key release wait included).
        const uint32_t pass = static_cast<uint32_t>(k - 1);
        EXPECT_EQ(Corner(Pixels(timed[k])), Readout((4 * pass + 1) * 16)) << "frame " << k;
        if (c.reruns_alike) {
            EXPECT_EQ(OutsideCorner(Pixels(timed[k])), OutsideCorner(Pixels(plain[k]))) << "frame " << k;
            EXPECT_EQ(timed[k].dac, plain[k].dac);
        }
    }
    PROFILE_USE_COUNTER(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ProfileReadoutOf, testing::ValuesIn(scene_cases),
                         [](const testing::TestParamInfo<SceneCase>& i) { return std::string(i.param.id); });

namespace {

struct Outcome {
    int status = -1;
    std::string err;
};

Outcome Demo(const fs::path& dir, const std::string& args) {
    std::string cmd = "cd '" + dir.string() + "' && '" DEMO_EXE "' " + args + " >/dev/null 2>stderr.txt </dev/null";
    int w = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    std::ifstream f(dir / "stderr.txt");
    r.err.assign(std::istreambuf_iterator<char>(f), {});
    return r;
}

fs::path WorkDir(const char* name) {
    fs::path dir = fs::temp_directory_path() / ("run-options-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(BINARY_DIR "/height.raw", dir / "height.raw");
    return dir;
}

std::vector<uint8_t> Dumped(const fs::path& dir, int k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", k);
    IndexedPng png;
    EXPECT_TRUE(ReadIndexedPng((dir / name).string(), &png)) << dir / name;
    return png.pixels;
}

}  // namespace

TEST(StartMode, OptionStartsTheSceneInThatModeAndOtherScenesRefuseIt) {
    fs::path d = WorkDir("mode");
    for (int mode : {0, 3, 6}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        fs::remove_all(d / "frames");
        Outcome r = Demo(d, "--headless --frames 4 --mode " + std::to_string(mode) + " --dump frames");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<Frame> want = RunShadow(mode, "", 4);
        for (int k = 0; k < 4; k++) EXPECT_EQ(Dumped(d / "frames", k), Pixels(want[k])) << "frame " << k;
    }
    for (const char* args : {"--scene bump --mode 1", "--mode 7", "--mode -1", "--mode x"}) {
        Outcome r = Demo(d, std::string("--headless --frames 1 ") + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("--mode"), std::string::npos) << args << ": " << r.err;
    }
    fs::remove_all(d);
}

TEST(ProfileReadout, OptionDrawsEightHexDigitsOfARealCountInTheCorner) {
    std::vector<std::vector<uint8_t>> digits;
    for (uint32_t d = 0; d < 16; d++) digits.push_back(Readout(d));  // the last cell holds digit d
    fs::path d = WorkDir("profile");
    for (const char* scene : {"shadow", "bump", "bsp", "frustum"}) {
        SCOPED_TRACE(scene);
        fs::remove_all(d / "plain");
        fs::remove_all(d / "timed");
        const std::string run = std::string("--headless --frames 6 --scene ") + scene;
        ASSERT_EQ(Demo(d, run + " --dump plain").status, 0);
        Outcome r = Demo(d, run + " --profile --dump timed");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Dumped(d / "timed", 0), Dumped(d / "plain", 0));
        for (int k = 1; k < 6; k++) {
            std::vector<uint8_t> timed = Dumped(d / "timed", k), plain = Dumped(d / "plain", k);
            ASSERT_EQ(timed.size(), 64000u);
            EXPECT_EQ(OutsideCorner(timed), OutsideCorner(plain)) << "frame " << k;
            // Read the eight cells back as digits, most significant first.
            uint64_t value = 0;
            for (int cell = 0; cell < 8; cell++) {
                int found = -1;
                for (int g = 0; g < 16; g++) {
                    bool same = true;
                    for (int y = 0; y < 5; y++)
                        for (int x = 0; x < 6; x++)
                            same = same && timed[y * 320 + cell * 6 + x] == digits[g][y * 48 + 42 + x];
                    if (same) found = g;
                }
                ASSERT_GE(found, 0) << "frame " << k << " cell " << cell << " is no digit";
                value = value * 16 + static_cast<uint64_t>(found);
            }
            EXPECT_GT(value, 0u) << "frame " << k;
        }
    }
    fs::remove_all(d);
}
