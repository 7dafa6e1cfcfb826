// test_library.cpp — libtorulux through its C interface: its frames against the program's own
// headless dumps (every scene, every fill mode, a key script, keys held pass by pass), runs one
// after another, single frames drawn without a scene, the picture's shapes, and misuse.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/torulux.h"
#include "support/hostile.h"
#include "support/platform_images.h"

namespace fs = std::filesystem;
using namespace hostile;

namespace {

const std::string page_path = std::string(BINARY_DIR) + "/height.raw";

struct Shown {
    std::vector<uint8_t> frame, palette;  // indices; palette widened to 8 bits
};

// The demo's headless dump of a run, frame by frame.
std::vector<Shown> Dumped(const std::string& args, int frames) {
    TempDir dir("library-dump");
    const Run r = shell(dir.path, quote(DEMO_EXE) + " --headless --height " + quote(page_path) + " --frames " +
                                      std::to_string(frames) + " --dump out " + args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    std::vector<Shown> shown;
    for (int i = 0; i < frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "out/frame-%05d.png", i);
        IndexedPng png;
        if (!ReadIndexedPng((dir.path / name).string(), &png)) {
            ADD_FAILURE() << args << ": no " << name;
            break;
        }
        png.palette.resize(768);
        shown.push_back({png.pixels, png.palette});
    }
    return shown;
}

torulux_options Options(int scene, int mode = -1, const char* keys = nullptr) {
    torulux_options o;
    torulux_options_init(&o);
    o.scene = scene;
    o.fill_mode = mode;
    o.keys = keys;
    o.page.path = page_path.c_str();
    return o;
}

torulux_status OpenRun(const torulux_options& o, torulux_run* run) { return torulux_open(&o, run); }

Shown Current(torulux_run run) {
    Shown s{std::vector<uint8_t>(TORULUX_FRAME_SIZE), std::vector<uint8_t>(TORULUX_PALETTE_SIZE)};
    EXPECT_EQ(torulux_frame(run, s.frame.data(), s.frame.size()), TORULUX_OK) << torulux_error();
    EXPECT_EQ(torulux_palette(run, 8, s.palette.data(), s.palette.size()), TORULUX_OK) << torulux_error();
    return s;
}

// Runs the options through the library, the keys of pass k (names) from held(k).
std::vector<Shown> Library(const torulux_options& o, int frames, std::string (*held)(int) = nullptr) {
    torulux_run run = 0;
    EXPECT_EQ(torulux_open(&o, &run), TORULUX_OK) << torulux_error();
    std::vector<Shown> shown;
    for (int k = 0; k < frames; ++k) {
        EXPECT_EQ(torulux_pass_keys(run, held ? held(k).c_str() : ""), TORULUX_OK) << torulux_error();
        shown.push_back(Current(run));
    }
    EXPECT_EQ(torulux_close(run), TORULUX_OK) << torulux_error();
    return shown;
}

void ExpectSame(const std::vector<Shown>& want, const std::vector<Shown>& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(want[i].frame == got[i].frame) << what << ": the indices of frame " << i << " differ";
        EXPECT_TRUE(want[i].palette == got[i].palette) << what << ": the palette of frame " << i << " differs";
    }
}

struct DumpCase {
    const char* name;
    int scene;
    int mode;
    const char* keys;  // a key script, for the run and the demo alike
    const char* demo;  // the demo's arguments
};
const DumpCase dump_cases[] = {
    {"bump", TORULUX_SCENE_BUMP, -1, nullptr, "--scene bump"},
    {"bsp", TORULUX_SCENE_BSP, -1, nullptr, "--scene bsp"},
    {"frustum", TORULUX_SCENE_FRUSTUM, -1, nullptr, "--scene frustum"},
    {"mode0", 0, 0, nullptr, "--mode 0"},
    {"mode1", 0, 1, nullptr, "--mode 1"},
    {"mode2", 0, 2, nullptr, "--mode 2"},
    {"mode3", 0, 3, nullptr, "--mode 3"},
    {"mode4", 0, 4, nullptr, "--mode 4"},
    {"mode5", 0, 5, nullptr, "--mode 5"},
    {"mode6", 0, 6, nullptr, "--mode 6"},
    {"script", 0, -1, "right@0-9,kpplus@4,up@6-12,kpminus@13,kpplus@15-17,ins@16",
     "--keys right@0-9,kpplus@4,up@6-12,kpminus@13,kpplus@15-17,ins@16"},
    {"bsp_script", TORULUX_SCENE_BSP, -1, "up@0-5,left@3-12,down@14", "--scene bsp --keys up@0-5,left@3-12,down@14"},
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class Dumps : public ::testing::TestWithParam<DumpCase> {};

TEST_P(Dumps, FramesEqualTheDemosDump) {
    const DumpCase& c = GetParam();
    const int frames = 24;
    ExpectSame(Dumped(c.demo, frames), Library(Options(c.scene, c.mode, c.keys), frames), c.name);
}

INSTANTIATE_TEST_SUITE_P(Library, Dumps, ::testing::ValuesIn(dump_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys held pass by pass give the frames of the key script that holds them on the same ticks:
// arrows while no wait has moved the clock past the passes, then keypad + for one pass, whose
// release the scene waits for (a tick), then keypad - on the tick after.
std::string HeldKeys(int pass) {
    std::string k;
    if (pass <= 8) k += "right,";
    if (pass >= 3 && pass <= 6) k += "up,";
    if (pass == 10) k += "kpplus,";
    if (pass == 14) k += "0x4a,";  // keypad -, by its code
    return k.empty() ? k : k.substr(0, k.size() - 1);
}

TEST(Library, KeysHeldPerPassEqualTheirKeyScript) {
    // Pass 10 presses + at tick 10; its wait releases it at tick 11, so pass 14 runs at tick 15.
    ExpectSame(Dumped("--keys right@0-8,up@3-6,kpplus@10,kpminus@15", 20), Library(Options(0), 20, HeldKeys),
               "held keys");
}

TEST(Library, PassesByCodesAndStateFollowTheScene) {
    torulux_options o = Options(TORULUX_SCENE_BUMP);
    torulux_run run = 0;
    ASSERT_EQ(torulux_open(&o, &run), TORULUX_OK) << torulux_error();
    torulux_state s;
    ASSERT_EQ(torulux_get_state(run, &s), TORULUX_OK);
    EXPECT_EQ(s.passes, 0);
    const uint8_t left[] = {0x4B};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(torulux_pass(run, left, 1), TORULUX_OK) << torulux_error();
    ASSERT_EQ(torulux_get_state(run, &s), TORULUX_OK);
    EXPECT_EQ(s.passes, 3);
    EXPECT_EQ(s.tick, 2);
    EXPECT_EQ(s.light[0], 160 - 3 * 8);  // the spot moved left in each pass
    EXPECT_EQ(s.light[1], 100);
    EXPECT_EQ(s.fill_mode, -1);
    int64_t done = 0;
    EXPECT_EQ(torulux_passes(run, 5, &done), TORULUX_OK);
    EXPECT_EQ(done, 5);
    EXPECT_EQ(torulux_close(run), TORULUX_OK);
}

// A run after another in the same process starts where the first did, in every scene.
TEST(Library, RunsOneAfterAnotherStartAlike) {
    for (int scene = 0; scene < 4; ++scene) {
        const torulux_options o = Options(scene, -1, "left@0-20,up@5-9,kpplus@12");
        const std::vector<Shown> first = Library(o, 16);
        ExpectSame(first, Library(o, 16), "scene " + std::to_string(scene) + " run again");
    }
}

TEST(Library, ModelsByNameFileAndArraysMatchTheDemo) {
    TempDir dir("library");
    // A tetrahedron, once as an OBJ file and once as arrays in the file's axes turned to the
    // screen's (y and z negated), as the file's reader turns them.
    put(dir.path / "tet.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    const std::string obj = (dir.path / "tet.obj").string();
    const std::vector<Shown> want = Dumped("--model " + quote(obj) + " --mode 1", 6);
    torulux_options o = Options(0, 1);
    o.model.obj_path = obj.c_str();
    ExpectSame(want, Library(o, 6), "OBJ file");
    const double points[] = {0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0, -1};
    const int32_t faces[] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    const torulux_mesh mesh = {4, points, 4, 3, faces};
    o.model = {};
    o.model.mesh = &mesh;
    ExpectSame(want, Library(o, 6), "arrays");
    o.model = {};
    o.model.name = "duck";
    ExpectSame(Dumped("--model duck --mode 1 --keys tab@3", 6),
               Library(o, 6, [](int k) { return std::string(k == 3 ? "tab" : ""); }), "built-in duck, Tab to qorm");
}

// A single frame drawn without the scene equals the scene's third (the first two show the blank
// buffer and the torus lit by no light yet), where the torus has turned once and the light not
// at all, in every mode.
TEST(Library, RenderEqualsTheScenesThirdFrame) {
    for (int mode = 0; mode < 7; ++mode) {
        const std::vector<Shown> dumped = Dumped("--mode " + std::to_string(mode), 3);
        ASSERT_EQ(dumped.size(), 3u);
        torulux_view v;
        torulux_view_init(&v);
        v.fill_mode = mode;
        v.page.path = page_path.c_str();
        std::vector<uint8_t> frame(TORULUX_FRAME_SIZE), palette(TORULUX_PALETTE_SIZE), rgb8(TORULUX_PALETTE_SIZE);
        ASSERT_EQ(torulux_render(&v, frame.data(), frame.size(), palette.data(), palette.size()), TORULUX_OK)
            << torulux_error();
        for (size_t i = 0; i < palette.size(); ++i) rgb8[i] = uint8_t((palette[i] << 2) | (palette[i] >> 4));
        EXPECT_TRUE(frame == dumped[2].frame) << "mode " << mode;
        EXPECT_TRUE(rgb8 == dumped[2].palette) << "mode " << mode;
    }
}

// The picture's shapes: each frame pixel a block of its colour, 5 by 6 (4:3) or N by N.
TEST(Library, RgbBlocksFollowTheShape) {
    torulux_options o = Options(0, 1);
    torulux_run run = 0;
    ASSERT_EQ(torulux_open(&o, &run), TORULUX_OK);
    ASSERT_EQ(torulux_passes(run, 3, nullptr), TORULUX_OK);
    const Shown s = Current(run);
    struct {
        int shape, scale, channels, across, down;
    } shapes[] = {{TORULUX_SHAPE_SQUARE, 1, 3, 1, 1},
                  {TORULUX_SHAPE_SQUARE, 3, 4, 3, 3},
                  {TORULUX_SHAPE_4_3, 1, 3, 5, 6},
                  {TORULUX_SHAPE_4_3, 2, 4, 10, 12}};
    for (const auto& sh : shapes) {
        int w = 0, h = 0;
        const size_t size = torulux_rgb_size(sh.shape, sh.scale, sh.channels, &w, &h);
        ASSERT_EQ(w, 320 * sh.across);
        ASSERT_EQ(h, 200 * sh.down);
        ASSERT_EQ(size, size_t(w) * size_t(h) * size_t(sh.channels));
        std::vector<uint8_t> px(size);
        ASSERT_EQ(torulux_rgb(run, sh.shape, sh.scale, sh.channels, px.data(), px.size()), TORULUX_OK);
        size_t wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * size_t(sh.channels)];
                const uint8_t* c = &s.palette[s.frame[(y / sh.down) * 320 + x / sh.across] * 3];
                wrong += std::memcmp(p, c, 3) != 0 || (sh.channels == 4 && p[3] != 255);
            }
        EXPECT_EQ(wrong, 0u) << "shape " << sh.shape << " scale " << sh.scale;
    }
    EXPECT_EQ(torulux_close(run), TORULUX_OK);
}

TEST(Library, VersionAtRunTimeIsTheHeaders) {
    EXPECT_EQ(torulux_version(), TORULUX_VERSION_NUMBER);
    EXPECT_STREQ(torulux_version_string(), TORULUX_VERSION_STRING);
}

// Misuse, each with its status and a line that says what was wrong, in the order of the table
// (a run is open for the first part, closed for the rest). The buffers are exactly as large as
// they claim, so a write past one shows under AddressSanitizer.
TEST(Library, MisuseIsRefusedClearly) {
    TempDir dir("library");
    put(dir.path / "bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 7\n");
    const std::string bad_obj = (dir.path / "bad.obj").string();
    const std::string missing = (dir.path / "none.raw").string();
    const std::string folder = dir.path.string();

    torulux_run run = 0, other = 0;
    std::vector<uint8_t> small(TORULUX_FRAME_SIZE - 1), frame(TORULUX_FRAME_SIZE);
    const uint8_t release[] = {0xC8};
    const double flat[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const int32_t face_far[] = {0, 1, 5}, face_ok[] = {0, 1, 2};
    const torulux_mesh mesh_far = {3, flat, 1, 3, face_far}, mesh_flat = {3, flat, 1, 3, face_ok};
    auto open = [&](torulux_options o) { return torulux_open(&o, &other); };
    auto with = [&](torulux_options o, auto change) {
        change(o);
        return open(o);
    };
    auto render = [&](int mode, uint8_t* out, size_t size) {
        torulux_view v;
        torulux_view_init(&v);
        v.fill_mode = mode;
        return torulux_render(&v, out, size, nullptr, 0);
    };
    struct Case {
        const char* what;
        std::function<torulux_status()> call;
        torulux_status want;
        const char* says;
    };
    const Case cases[] = {
        {"open", [&] { return OpenRun(Options(0), &run); }, TORULUX_OK, ""},
        {"a second open", [&] { return open(Options(0)); }, TORULUX_ERROR_BUSY, "one run per process"},
        {"render while a run is open", [&] { return render(0, frame.data(), frame.size()); }, TORULUX_ERROR_BUSY,
         "close it"},
        {"a null frame buffer", [&] { return torulux_frame(run, nullptr, 64000); }, TORULUX_ERROR_ARGUMENT,
         "null pointer"},
        {"a frame buffer too small", [&] { return torulux_frame(run, small.data(), small.size()); },
         TORULUX_ERROR_ARGUMENT, "holds 63999 bytes"},
        {"a palette of 7 bits", [&] { return torulux_palette(run, 7, frame.data(), frame.size()); },
         TORULUX_ERROR_ARGUMENT, "6 or 8"},
        {"pixels too small", [&] { return torulux_rgb(run, 1, 1, 3, frame.data(), frame.size()); },
         TORULUX_ERROR_ARGUMENT, "5760000"},
        {"scale 0", [&] { return torulux_rgb(run, 0, 0, 3, frame.data(), frame.size()); }, TORULUX_ERROR_ARGUMENT,
         "scale 0"},
        {"an unknown key", [&] { return torulux_pass_keys(run, "up,space"); }, TORULUX_ERROR_ARGUMENT,
         "no key 'space'"},
        {"null key names", [&] { return torulux_pass_keys(run, nullptr); }, TORULUX_ERROR_ARGUMENT, "null pointer"},
        {"a release code", [&] { return torulux_pass(run, release, 1); }, TORULUX_ERROR_ARGUMENT, "1 to 127"},
        {"null codes", [&] { return torulux_pass(run, nullptr, 2); }, TORULUX_ERROR_ARGUMENT, "null pointer"},
        {"negative passes", [&] { return torulux_passes(run, -1, nullptr); }, TORULUX_ERROR_ARGUMENT, "-1 passes"},
        {"no state", [&] { return torulux_get_state(run, nullptr); }, TORULUX_ERROR_ARGUMENT, "null pointer"},
        {"close", [&] { return torulux_close(run); }, TORULUX_OK, ""},
        {"a pass after close", [&] { return torulux_pass_keys(run, ""); }, TORULUX_ERROR_CLOSED, "no open run"},
        {"a frame after close", [&] { return torulux_frame(run, frame.data(), frame.size()); }, TORULUX_ERROR_CLOSED,
         "closed"},
        {"a close after close", [&] { return torulux_close(run); }, TORULUX_ERROR_CLOSED, "closed"},
        {"run 0", [&] { return torulux_pass(0, nullptr, 0); }, TORULUX_ERROR_CLOSED, "never opened"},
        {"no options", [&] { return torulux_open(nullptr, &other); }, TORULUX_ERROR_ARGUMENT, "null pointer"},
        {"fill mode 7", [&] { return open(Options(0, 7)); }, TORULUX_ERROR_ARGUMENT, "modes are 0 to 6"},
        {"a mode for the BSP scene", [&] { return open(Options(TORULUX_SCENE_BSP, 2)); }, TORULUX_ERROR_ARGUMENT,
         "lit-model scene"},
        {"scene 4", [&] { return open(Options(4)); }, TORULUX_ERROR_ARGUMENT, "scenes are 0 to 3"},
        {"a bad OBJ", [&] { return with(Options(0), [&](torulux_options& o) { o.model.obj_path = bad_obj.c_str(); }); },
         TORULUX_ERROR_MODEL, "bad.obj"},
        {"two models",
         [&] {
             return with(Options(0),
                         [&](torulux_options& o) { o.model.obj_path = bad_obj.c_str(), o.model.name = "duck"; });
         },
         TORULUX_ERROR_ARGUMENT, "only one"},
        {"an unknown model", [&] { return with(Options(0), [](torulux_options& o) { o.model.name = "teapot"; }); },
         TORULUX_ERROR_ARGUMENT, "no built-in model 'teapot'"},
        {"a mesh naming a point it lacks",
         [&] { return with(Options(0), [&](torulux_options& o) { o.model.mesh = &mesh_far; }); }, TORULUX_ERROR_MODEL,
         "names point 5 of 3"},
        {"a mesh without extent",
         [&] { return with(Options(0), [&](torulux_options& o) { o.model.mesh = &mesh_flat; }); }, TORULUX_ERROR_MODEL,
         "no extent"},
        {"a missing page", [&] { return with(Options(0), [&](torulux_options& o) { o.page.path = missing.c_str(); }); },
         TORULUX_ERROR_FILE, "none.raw"},
        {"a folder as the page",
         [&] { return with(Options(0), [&](torulux_options& o) { o.page.path = folder.c_str(); }); },
         TORULUX_ERROR_FILE, "directory"},
        {"a page too long",
         [&] {
             return with(Options(0), [&](torulux_options& o) {
                 o.page.path = nullptr, o.page.bytes = small.data(), o.page.size = 65537;
             });
         },
         TORULUX_ERROR_ARGUMENT, "65537 bytes"},
        {"a bad key script", [&] { return open(Options(0, -1, "up@x")); }, TORULUX_ERROR_ARGUMENT, "key script"},
        {"render in mode 9", [&] { return render(9, frame.data(), frame.size()); }, TORULUX_ERROR_ARGUMENT, "0 to 6"},
        {"render into a small buffer", [&] { return render(0, small.data(), small.size()); }, TORULUX_ERROR_ARGUMENT,
         "63999"},
        // The scene ended by its script: the pass that pressed Escape ran, the next is refused.
        {"open to end", [&] { return OpenRun(Options(TORULUX_SCENE_FRUSTUM, -1, "esc@2"), &run); }, TORULUX_OK, ""},
        {"passes past the end", [&] { return torulux_passes(run, 10, nullptr); }, TORULUX_ERROR_ENDED, "ended"},
        {"a pass after the end", [&] { return torulux_pass_keys(run, ""); }, TORULUX_ERROR_ENDED, "Escape"},
        {"close after the end", [&] { return torulux_close(run); }, TORULUX_OK, ""},
        // After all that, a run still opens and draws.
        {"open again", [&] { return OpenRun(Options(0), &run); }, TORULUX_OK, ""},
        {"a pass", [&] { return torulux_passes(run, 2, nullptr); }, TORULUX_OK, ""},
        {"close again", [&] { return torulux_close(run); }, TORULUX_OK, ""},
    };
    for (const Case& c : cases) {
        const torulux_status got = c.call();
        EXPECT_EQ(got, c.want) << c.what << ": " << torulux_status_name(got) << ": " << torulux_error();
        if (c.want != TORULUX_OK) {
            EXPECT_NE(std::string(torulux_error()).find(c.says), std::string::npos)
                << c.what << ": the message is '" << torulux_error() << "'";
        }
    }
    EXPECT_EQ(other, 0u);
}

}  // namespace
