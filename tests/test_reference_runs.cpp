// test_reference_runs.cpp — the demo's dumps and recordings of fixed runs, held as hashes: every
// scene, every fill mode of the lit-model scene, and the attract-mode key scripts. A change
// anywhere beneath (engine, scenes, session, sinks) that alters one frame, or one picture or
// delay of a recording as a player shows it, fails here. The hashes were taken from the program as it stood when this test was
// written; a change that means to alter a run replaces its line with the one the failure prints.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/platform_images.h"
#include "support/scene_run.h"

namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits: enough to tell two runs apart; nothing here needs more.
struct Hash {
    uint64_t h = 0xcbf29ce484222325ull;
    void Add(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3ull;
    }
    void Add(int32_t v) { Add(&v, sizeof v); }
    void Add(const std::vector<uint8_t>& v) {
        Add(static_cast<int32_t>(v.size()));
        Add(v.data(), v.size());
    }
};

std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct ReferenceCase {
    const char* name;
    const char* scene;
    const char* keys;      // "attract": the scene's attract-mode script and frame count
    int frames;            // -1: until the script presses esc
    bool dump;             // also dump every frame as PNG (the recording is always made)
    int dumped;            // frames the dump must hold
    uint64_t frames_hash;  // of the dumped pictures and their palettes, in order
    uint64_t gif_hash;     // of the recording played: each image's canvas and delay
};

// The hash of no pictures at all, for runs that make only the recording.
constexpr uint64_t no_pictures = 0xcbf29ce484222325ull;

// The fill-mode runs step with keypad + (or -) before the light moves; each press waits one
// tick for its release.
const ReferenceCase runs[] = {
    {"shadow_mode0", "shadow", "right@5-20,up@15-30,ins@25-35", 40, true, 40, 0xadf428b9de96bec8ull,
     0xde8a166364602a0dull},
    {"shadow_mode1", "shadow", "kpplus@1,right@5-20,up@15-30,del@25-35", 40, true, 40, 0xd53c204dbc681169ull,
     0xb0686e0d3044138bull},
    {"shadow_mode2", "shadow", "kpplus@1,kpplus@4,left@5-20,down@15-30", 40, true, 40, 0xd63a21a57229c576ull,
     0x126335fabd8e8637ull},
    {"shadow_mode3", "shadow", "kpplus@1,kpplus@4,kpplus@7,right@8-20", 40, true, 40, 0xb9b03cf7dde1820cull,
     0x164158827118f184ull},
    {"shadow_mode4", "shadow", "kpplus@1,kpplus@4,kpplus@7,kpplus@10,up@12-30", 40, true, 40, 0x7d2d34b8ad1d41d7ull,
     0x5e27effe43409f6bull},
    {"shadow_mode5", "shadow", "kpminus@1,kpminus@4,right@5-20,up@15-30", 40, true, 40, 0xb0d0594ad07d0c6bull,
     0xb18018f993f565a5ull},
    {"shadow_mode6", "shadow", "kpminus@1,left@5-20,down@15-30,ins@20-39", 40, true, 40, 0x7b4f797a524c2632ull,
     0x391611f6c43be303ull},
    {"shadow_escape", "shadow", "up@0-9,kpplus@12,esc@30", -1, true, 30, 0x2280b2b40aa88766ull, 0x1f20bb7b9ae4e6a1ull},
    {"bump", "bump", "left@0-11,up@6-13,right@20-40,down@35-50", 60, true, 60, 0xd36a5b7db059283bull,
     0xe680bf723299bcb3ull},
    {"bsp", "bsp", "down@0-40,right@10-30,left@35-59,up@50-59", 60, true, 60, 0xa65bf890091208b5ull,
     0x13394181f663c32dull},
    {"frustum", "frustum", "right@0-25,left@30-59", 60, true, 60, 0xb96821b516161a0dull, 0x140450e051458733ull},
    {"frustum_one_frame", "frustum", "", 1, true, 1, 0xaeef25331c33ecbeull, 0x68ffd744807629f0ull},
    {"attract_shadow", "shadow", "attract", 0, false, 0, no_pictures, 0xf1c807f1e83ef301ull},
    {"attract_bump", "bump", "attract", 0, false, 0, no_pictures, 0x9dd4a8ff5afec07cull},
    {"attract_bsp", "bsp", "attract", 0, false, 0, no_pictures, 0x27c285523f39278eull},
    {"attract_frustum", "frustum", "attract", 0, false, 0, no_pictures, 0x0b07adc4cba737eeull},
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class ReferenceRun : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceRun, DumpsAndRecordingAreAsBefore) {
    const ReferenceCase& run = GetParam();
    fs::path dir = fs::temp_directory_path() / ("refrun-" + std::to_string(getpid()) + "-" + run.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(BINARY_DIR) / "height.raw", dir / "height.raw");
    int frames = run.frames;
    std::string keys = run.keys;
    if (keys == "attract") {
        KeyFile file = ReadKeyFile(std::string(SOURCE_DIR "/data/attract/") + run.scene + ".keys");
        frames = file.frames;
        keys = file.keys;
    }
    std::string cmd = "cd '" + dir.string() + "' && '" DEMO_EXE "' --headless --scene " + run.scene + " --keys '" +
                      keys + "' --record run.gif" + (run.dump ? " --dump frames" : "") +
                      (frames >= 0 ? " --frames " + std::to_string(frames) : "") + " >out.txt 2>err.txt </dev/null";
    int w = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(w) && WEXITSTATUS(w) == 0) << cmd << "\n" << Slurp(dir / "err.txt");

    Hash pictures;
    int dumped = 0;
    for (;; dumped++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", dumped);
        fs::path p = dir / "frames" / name;
        if (!fs::exists(p)) break;
        IndexedPng png;
        ASSERT_TRUE(ReadIndexedPng(p.string(), &png)) << p;
        pictures.Add(png.width);
        pictures.Add(png.height);
        pictures.Add(png.pixels);
        pictures.Add(png.palette);
    }
    // Played rather than read as bytes: the coding may get smaller, what it shows must not change.
    GifPlayback play;
    ASSERT_TRUE(PlayGif((dir / "run.gif").string(), &play));
    Hash recording;
    recording.Add(play.width);
    recording.Add(play.height);
    for (size_t i = 0; i < play.canvases.size(); i++) {
        recording.Add(play.delays_cs[i]);
        recording.Add(play.canvases[i]);
    }
    char line[256];
    std::snprintf(line, sizeof line, "now: %d frames, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull", dumped, pictures.h,
                  recording.h);
    EXPECT_EQ(dumped, run.dumped) << line;
    EXPECT_EQ(pictures.h, run.frames_hash) << "the dumped frames differ; " << line;
    EXPECT_EQ(recording.h, run.gif_hash) << "the recording differs; " << line;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(EveryScene, ReferenceRun, testing::ValuesIn(runs),
                         [](const testing::TestParamInfo<ReferenceCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
