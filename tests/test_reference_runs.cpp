// test_reference_runs.cpp — the demo's dumps and recordings of fixed runs, held as hashes: every
// scene, every fill mode of the lit-model scene, and the attract-mode key scripts. A change
// anywhere beneath (engine, scenes, session, sinks) that alters one frame or one byte of a
// recording fails here. The hashes were taken from the program as it stood when this test was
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
    const char* keys;        // "attract": the scene's attract-mode script and frame count
    int frames;              // -1: until the script presses esc
    bool dump;               // also dump every frame as PNG (the recording is always made)
    int dumped;              // frames the dump must hold
    uint64_t frames_hash;    // of the dumped pictures and their palettes, in order
    uint64_t gif_hash;       // of the recording's bytes
};

// The hash of no pictures at all, for runs that make only the recording.
constexpr uint64_t no_pictures = 0xcbf29ce484222325ull;

// The fill-mode runs step with keypad + (or -) before the light moves; each press waits one
// tick for its release.
const ReferenceCase runs[] = {
    {"shadow_mode0", "shadow", "right@5-20,up@15-30,ins@25-35", 40, true, 40,
     0xadf428b9de96bec8ull, 0x2364edd3667d4de0ull},
    {"shadow_mode1", "shadow", "kpplus@1,right@5-20,up@15-30,del@25-35", 40, true, 40,
     0xd53c204dbc681169ull, 0x4bde09a53bddab9bull},
    {"shadow_mode2", "shadow", "kpplus@1,kpplus@4,left@5-20,down@15-30", 40, true, 40,
     0xd63a21a57229c576ull, 0x5e00247b7515772cull},
    {"shadow_mode3", "shadow", "kpplus@1,kpplus@4,kpplus@7,right@8-20", 40, true, 40,
     0xb9b03cf7dde1820cull, 0xb39d9838a1e0fa41ull},
    {"shadow_mode4", "shadow", "kpplus@1,kpplus@4,kpplus@7,kpplus@10,up@12-30", 40, true, 40,
     0x7d2d34b8ad1d41d7ull, 0x35bddcd17d6912d9ull},
    {"shadow_mode5", "shadow", "kpminus@1,kpminus@4,right@5-20,up@15-30", 40, true, 40,
     0xb0d0594ad07d0c6bull, 0x4fd9bec8f0ff626full},
    {"shadow_mode6", "shadow", "kpminus@1,left@5-20,down@15-30,ins@20-39", 40, true, 40,
     0x7b4f797a524c2632ull, 0xc8c7688165c2f4a1ull},
    {"shadow_escape", "shadow", "up@0-9,kpplus@12,esc@30", -1, true, 30,
     0x2280b2b40aa88766ull, 0xda52c1902fac0debull},
    {"bump", "bump", "left@0-11,up@6-13,right@20-40,down@35-50", 60, true, 60,
     0xd36a5b7db059283bull, 0xf750f9c1cd77247cull},
    {"bsp", "bsp", "down@0-40,right@10-30,left@35-59,up@50-59", 60, true, 60,
     0xa65bf890091208b5ull, 0xd419f2ef41d2b27bull},
    {"frustum", "frustum", "right@0-25,left@30-59", 60, true, 60,
     0xb96821b516161a0dull, 0xcf5b3b9ae391708dull},
    {"frustum_one_frame", "frustum", "", 1, true, 1,
     0xaeef25331c33ecbeull, 0x122098c6939b35f3ull},
    {"attract_shadow", "shadow", "attract", 0, false, 0,
     no_pictures, 0x67b98904dde8c659ull},
    {"attract_bump", "bump", "attract", 0, false, 0,
     no_pictures, 0x18acc942ca058c11ull},
    {"attract_bsp", "bsp", "attract", 0, false, 0,
     no_pictures, 0xde30a3c8b4fc7801ull},
    {"attract_frustum", "frustum", "attract", 0, false, 0,
     no_pictures, 0x491d77d1e54364d5ull},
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
    std::string cmd = "cd '" + dir.string() + "' && '" DEMO_EXE "' --headless --scene " + run.scene +
                      " --keys '" + keys + "' --record run.gif" + (run.dump ? " --dump frames" : "") +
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
    std::string gif = Slurp(dir / "run.gif");
    ASSERT_FALSE(gif.empty());
    Hash recording;
    recording.Add(gif.data(), gif.size());
    char line[256];
    std::snprintf(line, sizeof line, "now: %d frames, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull", dumped, pictures.h,
                  recording.h);
    EXPECT_EQ(dumped, run.dumped) << line;
    EXPECT_EQ(pictures.h, run.frames_hash) << "the dumped frames differ; " << line;
    EXPECT_EQ(recording.h, run.gif_hash) << "the recording differs; " << line;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(EveryScene, ReferenceRun, testing::ValuesIn(runs),
                         [](const testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

}  // namespace
